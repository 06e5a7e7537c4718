// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Image/Picture.h"
#include "Presets/PresetsMenu/PresetHoverPreviewSurface.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vt {

// Renders the preset under the mouse in the open Presets menu onto the selected photo, off
// the main thread, and hands the result to the surface that shows that photo. Every
// highlight, clear and render start bumps `generation`; a render whose token is no longer
// the generation is dropped, so a late render never shows after the menu moved on or closed.
// Everything but the render runs on the main queue.
class PresetHoverPreviewCenter : public std::enable_shared_from_this<PresetHoverPreviewCenter> {
public:
    using URL = std::filesystem::path;
    using Renderer = std::function<std::optional<platform::Picture>(
        const URL& image, const RawDevelopClipboard::Payload& payload, int longEdge)>;

    static constexpr double kDebounceSeconds = 0.15;

    static std::shared_ptr<PresetHoverPreviewCenter> shared();
    // Fresh centres are for tests; the app uses shared().
    static std::shared_ptr<PresetHoverPreviewCenter> make();

    void setFullscreen(std::weak_ptr<PresetHoverPreviewSurface> surface);
    void setGrid(std::weak_ptr<PresetHoverPreviewSurface> surface);
    // Forgets the surface wherever it is registered.
    void unregister(const PresetHoverPreviewSurface* surface);

    void setHighlightedPreset(const std::optional<URL>& preset);
    void clearHighlightedPreset();

    const std::optional<URL>& highlighted() const { return highlighted_; }
    std::uint64_t generation() const;
    // The serial queue renders run on (tests wait on it with sync).
    const platform::QueuePtr& renderQueue() const { return renderQueue_; }

    // The selected image file of the browser (installed by the browser at start-up).
    std::function<std::optional<URL>()> selectedImage;
    // The renderer; the thumbnail cache's hover-preview render by default.
    Renderer renderer;

private:
    PresetHoverPreviewCenter();
    struct DebounceWork {
        bool cancelled = false;
    };

    std::uint64_t bumpGeneration();
    void clearSurfaces();
    void startRender(const URL& preset);
    static void render(const std::weak_ptr<PresetHoverPreviewCenter>& center,
                       const std::weak_ptr<PresetHoverPreviewSurface>& surface, std::uint64_t token, const URL& image,
                       const URL& preset, int size);

    std::weak_ptr<PresetHoverPreviewSurface> fullscreen_;
    std::weak_ptr<PresetHoverPreviewSurface> grid_;
    platform::QueuePtr renderQueue_;
    mutable std::mutex lock_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<DebounceWork> debounceWork_;
    std::optional<URL> highlighted_;
};

}  // namespace vt
