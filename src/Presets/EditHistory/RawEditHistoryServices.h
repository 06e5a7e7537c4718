// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Metadata/Model/XMPMetadata.h"
#include "Platform/Image/Picture.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The services of other areas that the edit history calls. The areas that own them install
// their entries once at start-up (RawEditHistory::setServices); an entry left empty is a
// service that is not part of this build yet: a read then finds nothing and a write does
// nothing. Every entry is called from the history's own queues or the caller's thread.
struct RawEditHistoryServices {
    using URL = std::filesystem::path;

    // XMPSidecarManager.metadata through a freshly made manager with an empty memo: the
    // image's sidecar, no embedded XMP text; nothing when it has none or it does not parse.
    std::function<std::optional<XMPMetadata>(const URL& image)> sidecarMetadata;

    // RawDevelopClipboard.apply: writes the record into the sidecars of the images as one
    // undo step (operation code and detail text go to the XMP operations log).
    std::function<void(const RawDevelopClipboard::Payload& payload, const std::vector<URL>& images,
                       const std::string& operationCode, const std::string& detail)>
        applyDevelop;

    // MultiResolutionCache.renderHoverPreview: the image read at most `maxPixelSize` on its
    // long edge and developed with the record; nothing when it cannot be read or developed.
    std::function<std::optional<platform::Picture>(const URL& image, const RawDevelopClipboard::Payload& payload,
                                                   int maxPixelSize)>
        renderHoverPreview;
};

}  // namespace vt
