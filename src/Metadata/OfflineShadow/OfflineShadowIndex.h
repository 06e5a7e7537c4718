// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// One image of a recorded folder listing, with the state of its sidecar copy.
struct OfflineShadowFileEntry {
    std::string name;
    double mtime = 0;  // seconds since 1970
    std::int64_t size = 0;
    std::optional<std::string> sidecarName;
    std::optional<std::string> sidecarDigest;  // of the copy taken from the disk
    std::optional<double> sidecarMtime;
    std::optional<std::int64_t> sidecarSize;
    bool operator==(const OfflineShadowFileEntry&) const = default;
};

struct OfflineShadowFolderEntry {
    std::vector<std::string> subfolders;  // sorted
    std::vector<OfflineShadowFileEntry> files;  // in listing order
    double updatedAt = 0;
    bool operator==(const OfflineShadowFolderEntry&) const = default;
};

// The content of a volume's "index.json".
struct OfflineShadowIndex {
    std::string volumeUUID;  // the volume key
    std::string volumeName;
    std::string mountPoint;
    std::vector<std::string> previousMountPoints;
    std::vector<std::string> rekeyedFolders;
    std::vector<std::string> pendingOfflineEdits;
    std::map<std::string, OfflineShadowFolderEntry> folders;
    bool operator==(const OfflineShadowIndex&) const = default;

    // Compact JSON (no line breaks); absent optionals are left out.
    std::string encode() const;
    // Nothing unless every required key is present with its type.
    static std::optional<OfflineShadowIndex> decode(std::string_view json);
};

}  // namespace vt
