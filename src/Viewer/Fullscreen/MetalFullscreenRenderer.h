// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Metadata/Orientation/XMPOrientation.h"
#include "Metadata/Sidecar/XMPWriteError.h"
#include "Platform/Foundation/Rect.h"
#include "Platform/Foundation/Result.h"
#include "Viewer/Fullscreen/FullscreenFrameRasterizer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace vt {

class SidecarUndoTransaction;

// The view size every caller passes: the view's bounds with each side raised to at least 1
// point.
platform::Size fullscreenViewSize(double width, double height);

// The full-screen viewer's picture and view state: the level texture on screen (or a preset
// preview over it), the zoom relative to "fit", the pan and a zoom scrub in progress. It owns
// the zoom, pan and scrub arithmetic and builds each frame's quad. View points have their
// origin at the lower-left corner with y up; the pan is the offset of the image centre from
// the view centre. Main thread only.
class MetalFullscreenRenderer {
public:
    using URL = std::filesystem::path;
    using RotationCompletion = std::function<void(const Result<XMPOrientation, XMPWriterError>&)>;
    // Writes a quarter turn into the sidecar and turns the cached levels; answers on the main
    // queue. The thumbnail cache's writeRotationAndRotateLevels unless a test replaces it.
    using RotationWriter = std::function<void(const URL& image, std::int64_t quarterTurns,
                                              std::shared_ptr<SidecarUndoTransaction> transaction,
                                              RotationCompletion completion)>;

    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 16.0;

    explicit MetalFullscreenRenderer(RotationWriter rotationWriter = {});

    // The level texture of the image shown (set by the level loader).
    TextureRef texture;
    // A preset hover preview; drawn instead of `texture` while set.
    TextureRef hoverOverrideTexture;
    double zoom = 1.0;
    platform::Point pan;
    platform::Point scrubAnchor;
    platform::Point scrubOff;
    double scrubZoom0 = 1.0;
    // The image shown; rotation acts on it.
    std::optional<URL> currentImageURL;

    const TextureRef& shownTexture() const { return hoverOverrideTexture ? hoverOverrideTexture : texture; }

    // The size at which the shown texture is drawn, in view points; nothing without a texture
    // or with an empty view or texture.
    std::optional<platform::Size> displayedSize(platform::Size view) const;
    // Keeps at least a quarter of the smaller of view and image in sight on each axis.
    void clampPan(platform::Size view);
    // Multiplies the zoom (kept within kMinZoom to kMaxZoom) keeping the image point under the
    // anchor in place; false when the zoom did not change.
    bool zoomBy(double factor, platform::Point anchor, platform::Size view);
    void beginScrub(platform::Point point, platform::Size view);
    // Zoom from the horizontal distance to the scrub anchor (e per 100 points), always from
    // the values at the scrub's start, keeping the anchored image point under the anchor.
    void scrubZoom(double dx, platform::Size view);
    void panBy(platform::Point delta, platform::Size view);
    // +1 clockwise, -1 counter-clockwise: through the sidecar (one undo step "Rotate") and the
    // cache, which then announces "ImageRotationChanged". The quad is never turned here.
    void rotateBy(std::int8_t quarterTurns);
    // The parent's zoomScale binding: a value more than 0.001 away from the zoom sets it
    // (clamped, 1 when not a positive finite number) and recentres the image.
    void applyZoomBinding(double zoomScale);

    // The frame to encode for the view, or nothing when it is skipped (no shown texture).
    std::optional<FullscreenFrame> frame(platform::Size view) const;

private:
    RotationWriter rotationWriter_;
};

}  // namespace vt
