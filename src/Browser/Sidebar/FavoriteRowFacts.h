// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/MappedFolder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

struct FavoriteSharing;

// The texts and flags of one favourite row, derived afresh from the folder model, the preview
// store's numbers and the sharing state every time the row is drawn.
struct FavoriteRowFacts {
    static constexpr const char* kFolderTooltip =
        "Photos in this folder and its subfolders. Page documents (PDF, SVG, AI, EPS) are not "
        "counted, so this can be lower than the grid's image count.";
    static constexpr const char* kMirrorTooltip =
        "Photos in this cloud folder and its subfolders. “11/26” means 26 photos, 11 of them "
        "already downloaded to this computer; the rest arrive on their own.";
    static constexpr const char* kUnavailableSubtitle = "Disk not connected";
    static constexpr const char* kUnavailableTooltip =
        "This favourite lives on an external disk that is not connected. Reconnect it and the "
        "folder comes back by itself — nothing was removed.";

    // The name: a folder's last path component; a photo's base name and, apart, its extension
    // as written (empty when it has none).
    struct Name {
        std::string base;
        std::string extension;
    };
    static Name rowName(const MappedFolder& folder);

    // Compared after standardizing, so a trailing slash or a "." component does not matter.
    static bool isCurrentFolder(const std::optional<std::filesystem::path>& currentDirectory,
                                const std::filesystem::path& favourite);

    // The subtitle of an available favourite, or nothing (no count known yet).
    static std::optional<std::string> rowCountLabel(const MappedFolder& folder, std::optional<std::int64_t> photoCount,
                                                    std::optional<std::int64_t> totalBytes,
                                                    const std::optional<std::string>& mirrorCountLabel);

    // Several local-copy catalogue entries matched one folder: their downloaded and listed
    // photos summed ("11/26", or "26" when all are here; nothing when none are listed).
    struct MirrorCount {
        std::int64_t downloaded = 0;
        std::int64_t total = 0;
    };
    static std::optional<std::string> combinedMirrorCount(const std::vector<MirrorCount>& matches);

    // The favourite lies on an external volume (mounted or not).
    static bool isOnExternalDisk(const std::filesystem::path& url);

    struct Subtitle {
        std::optional<std::string> text;
        std::string tooltip;
    };
    static Subtitle subtitle(const MappedFolder& folder, std::optional<std::int64_t> photoCount,
                             std::optional<std::int64_t> totalBytes, const FavoriteSharing& sharing);

    // The sharing part of the context menu.
    enum class SharingMenu { insideMirror, insideShare, sharedFolder, shareable };
    struct SharingMenuState {
        SharingMenu kind = SharingMenu::shareable;
        std::string line;  // the disabled line of insideMirror and insideShare
    };
    static SharingMenuState sharingMenu(const std::filesystem::path& url, const FavoriteSharing& sharing);
};

}  // namespace vt
