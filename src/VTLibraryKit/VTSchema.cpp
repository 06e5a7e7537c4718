// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/VTSchema.h"

namespace vt::VTSchema {

// Derives zone names from other zones or folder UUIDs and recognises them again; a zone counts as
// shared only if its prefix is followed by a UUID that parses.
std::string proxyZoneName(std::string_view zoneName) {
    // Proxy zones come back unchanged, so a repeated call cannot add the suffix twice.
    if (isSharedFolderZone(zoneName) || isProxyZone(zoneName)) return std::string(zoneName);
    return std::string(zoneName) + proxyZoneSuffix;
}

bool isProxyZone(std::string_view zoneName) { return zoneName.ends_with(proxyZoneSuffix); }

std::string sharedZoneName(const UUID& folderID) { return sharedZonePrefix + folderID.string(); }

std::optional<UUID> folderIDFromSharedZoneName(std::string_view zoneName) {
    const std::string_view prefix = sharedZonePrefix;
    if (!zoneName.starts_with(prefix)) return std::nullopt;
    return UUID::parse(zoneName.substr(prefix.size()));
}

bool isSharedFolderZone(std::string_view zoneName) { return folderIDFromSharedZoneName(zoneName).has_value(); }

}  // namespace vt::VTSchema
