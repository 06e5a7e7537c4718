// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Session/RawEngine.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vt {

// The warning shown (after the alert sound) when an image on a disconnected disk cannot be
// opened in an editor window.
struct EditorOpenRefusal {
    std::string message;
    std::string informative;
    bool operator==(const EditorOpenRefusal&) const = default;
};

// Nothing when the image may open: its disk is connected, or (own engine only) a cached
// preview of it stands in. The Apple engine reads the original file itself, so it refuses
// every image on a disconnected disk.
std::optional<EditorOpenRefusal> offlineOpenRefusal(RawEngine engine, const std::filesystem::path& image,
                                                    bool diskOffline, bool hasCachedPreview);

}  // namespace vt
