// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/VTAssetID.h"

namespace vt::VTAssetID {

namespace {

// Builds record names from a prefix and an identity, and reads them back by checking the prefix
// and parsing what follows it. The plain UUID kinds share one helper, which hands over the whole
// remainder, so the identity has to fill the rest of the name. Gallery names and original requests
// have their own parsers, because one holds free text and the other two UUIDs.
std::optional<UUID> parsePrefixed(std::string_view recordName, std::string_view prefix) {
    if (!recordName.starts_with(prefix)) return std::nullopt;
    return UUID::parse(recordName.substr(prefix.size()));
}

}  // namespace

std::string assetRecordName(const UUID& assetID) { return assetPrefix + assetID.string(); }
std::optional<UUID> parseAssetRecordName(std::string_view name) { return parsePrefixed(name, assetPrefix); }
std::string folderRecordName(const UUID& folderID) { return folderPrefix + folderID.string(); }
std::optional<UUID> parseFolderRecordName(std::string_view name) { return parsePrefixed(name, folderPrefix); }
std::string proxyRecordName(const UUID& assetID) { return proxyPrefix + assetID.string(); }
std::optional<UUID> parseProxyRecordName(std::string_view name) { return parsePrefixed(name, proxyPrefix); }
std::string historyRecordName(const UUID& assetID) { return historyPrefix + assetID.string(); }
std::optional<UUID> parseHistoryRecordName(std::string_view name) { return parsePrefixed(name, historyPrefix); }
std::string originalPayloadRecordName(const UUID& assetID) { return originalPayloadPrefix + assetID.string(); }
// "origreq-" names are not taken for payloads: after "orig" they go on with 'r', where this prefix
// has '-'.
std::optional<UUID> parseOriginalPayloadRecordName(std::string_view name) {
    return parsePrefixed(name, originalPayloadPrefix);
}

std::string galleryRecordName(std::string_view galleryID) { return galleryPrefix + std::string(galleryID); }

std::optional<std::string> parseGalleryRecordName(std::string_view name) {
    const std::string_view prefix = galleryPrefix;
    // The bare prefix "gallery-" is refused, so a parsed identifier is never empty.
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
    return std::string(name.substr(prefix.size()));
}

std::string originalRequestRecordName(const UUID& assetID, const UUID& requesterDeviceID) {
    return originalRequestPrefix + assetID.string() + "-" + requesterDeviceID.string();
}

std::optional<std::pair<UUID, UUID>> parseOriginalRequestRecordName(std::string_view name) {
    const std::string_view prefix = originalRequestPrefix;
    if (!name.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = name.substr(prefix.size());
    // UUID text contains hyphens itself, so the split goes by position: 36 characters, a hyphen at
    // index 36, then 36 more make 73. The size test comes first and keeps the index in range.
    if (rest.size() != 73 || rest[36] != '-') return std::nullopt;
    auto asset = UUID::parse(rest.substr(0, 36));
    auto requester = UUID::parse(rest.substr(37));
    if (!asset || !requester) return std::nullopt;
    return std::pair{*asset, *requester};
}

}  // namespace vt::VTAssetID
