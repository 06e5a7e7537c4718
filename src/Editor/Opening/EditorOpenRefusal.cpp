// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Opening/EditorOpenRefusal.h"

#include "Platform/Files/FileUtil.h"

namespace vt {

// Decides whether an image may open while its disk is away, and words the warning if not. The
// tests run in order: a connected disk settles it at once, then the engine, then the cached
// preview.
std::optional<EditorOpenRefusal> offlineOpenRefusal(RawEngine engine, const std::filesystem::path& image,
                                                    bool diskOffline, bool hasCachedPreview) {
    if (!diskOffline) return std::nullopt;
    const std::string name = platform::lastPathComponent(image);
    // Tested before the cached preview, because a preview does not help this engine.
    if (engine == RawEngine::apple) {
        return EditorOpenRefusal{"The disk is not connected",
                                 "The LibRaw engine editor needs the original file. Connect the disk, or edit “" + name +
                                     "” with the Vantrel editor."};
    }
    if (hasCachedPreview) return std::nullopt;
    return EditorOpenRefusal{"No preview cached for this photo",
                             "Connect the disk to open “" + name + "” in the editor."};
}

}  // namespace vt
