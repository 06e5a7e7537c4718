// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"
#include "Metadata/Model/RawFileExtensions.h"

#include "Cache/Generation/DevelopedRender.h"
#include "Cache/Generation/HoverPreviewSettings.h"
#include "Cache/Generation/QuickDevelop.h"
#include "Cache/Generation/RawExtensions.h"
#include "Decoder/CameraRawThumbnail.h"
#include "Decoder/VectorDocumentExtensions.h"
#include "Metadata/OrientationService/ApplyOrientationToImage.h"
#include "Metadata/OrientationService/XMPOrientationService.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Image/ImageSource.h"
#include "Utils/Logging/Log.h"

#include <cerrno>

namespace vt {

namespace fs = std::filesystem;

namespace {

// The decoded image brought to the state's look without the develop engine.
std::optional<platform::Picture> renderThroughImageIO(const fs::path& image, const XMPTransformState& state,
                                                      int longEdge, const std::string& label) {
    // A RAW file's first image is often only a small thumbnail: as for its levels, take the
    // embedded preview when it reaches the size, else the sensor data (both come upright).
    std::optional<platform::Picture> decoded;
    bool raw = rawFileExtensions().count(lowercaseExtension(image)) > 0;
    if (!raw) {
        auto source = platform::ImageSource::open(image);
        if (source) {
            auto thumbnail = source->thumbnail({.maxPixelSize = longEdge, .applyOrientation = true});
            if (thumbnail) decoded = std::move(thumbnail).value();
        } else if (source.error().code == EILSEQ && cameraRawCanOpen(image)) {
            raw = true;  // under another name
        }
    }
    if (raw) decoded = cameraRawThumbnail(image, longEdge).picture;
    if (!decoded || decoded->isNull()) return std::nullopt;
    platform::Picture picture = convertToSRGBIfNeeded(*decoded, label);
    const XMPOrientation relative = XMPOrientationService::shared().relativeOrientation(image);
    if (relative.mirrored || relative.quarterTurnsCW % 4 != 0)
        picture = applyOrientationToImageOrSame(picture, relative.mirrored, relative.quarterTurnsCW);
    if (state.hasAdjustments()) return applyQuickDevelop(picture, state);
    return picture;
}

// A camera RAW file is the develop engine's to render: when the engine refuses it, its
// embedded preview would show the camera's picture without the user's edit, so there is no
// picture at all and the caller reports the failure.
bool developEngineRefused(const fs::path& image, const std::string& purpose) {
    if (!isRawFileExtension(lowercaseExtension(image)) || !hasDevelopEngine()) return false;
    VT_BLOG("⚠️ DEVELOP: " + image.filename().string() + " not rendered by the develop engine — no " + purpose +
            " picture");
    return true;
}

}  // namespace

std::optional<platform::Picture> MultiResolutionCache::renderHoverPreview(const fs::path& image,
                                                                          const RawDevelopClipboard::Payload& payload,
                                                                          int longEdge) {
    const CameraRawSettings settings = hoverPreviewSettings(payload);
    const XMPTransformState state(settings, std::nullopt);
    if (usesDevelopEngine(image, state)) {
        if (auto picture = renderDeveloped(image, RawDevelopInputs::initFromXMP(settings), longEdge, false))
            return picture;
        if (developEngineRefused(image, "hover")) return std::nullopt;
    }
    return renderThroughImageIO(image, state, longEdge, "hover " + image.filename().string());
}

std::optional<platform::Picture> MultiResolutionCache::renderForExport(const fs::path& image, int longEdge) {
    XMPSidecarManager sidecars;
    const auto metadata = sidecars.metadata(image);
    const std::optional<CameraRawSettings> settings = metadata ? metadata->cameraRawSettings : std::nullopt;
    const XMPTransformState state(settings, std::nullopt);
    if (usesDevelopEngine(image, state)) {
        if (auto picture = renderDeveloped(image, RawDevelopInputs::initFromXMP(settings), longEdge, true))
            return picture;
        if (developEngineRefused(image, "export")) return std::nullopt;
    }
    return renderThroughImageIO(image, state, longEdge, "export " + image.filename().string());
}

}  // namespace vt
