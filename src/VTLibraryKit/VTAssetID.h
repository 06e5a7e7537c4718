// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Record names: a prefix naming the kind of record, then the identity it describes. Each
// parser gives nothing unless the whole name is of its own form.
namespace vt::VTAssetID {

inline constexpr const char* assetPrefix = "asset-";
inline constexpr const char* folderPrefix = "folder-";
inline constexpr const char* proxyPrefix = "proxy-";
inline constexpr const char* historyPrefix = "history-";
inline constexpr const char* galleryPrefix = "gallery-";
inline constexpr const char* originalRequestPrefix = "origreq-";
inline constexpr const char* originalPayloadPrefix = "orig-";

std::string assetRecordName(const UUID& assetID);
std::optional<UUID> parseAssetRecordName(std::string_view recordName);
std::string folderRecordName(const UUID& folderID);
std::optional<UUID> parseFolderRecordName(std::string_view recordName);
std::string proxyRecordName(const UUID& assetID);
std::optional<UUID> parseProxyRecordName(std::string_view recordName);
std::string historyRecordName(const UUID& assetID);
std::optional<UUID> parseHistoryRecordName(std::string_view recordName);
std::string originalPayloadRecordName(const UUID& assetID);
std::optional<UUID> parseOriginalPayloadRecordName(std::string_view recordName);

// The gallery's identifier is kept as it is; it need not be a UUID.
std::string galleryRecordName(std::string_view galleryID);
std::optional<std::string> parseGalleryRecordName(std::string_view recordName);

// "origreq-" + asset UUID + "-" + requesting device's UUID.
std::string originalRequestRecordName(const UUID& assetID, const UUID& requesterDeviceID);
std::optional<std::pair<UUID, UUID>> parseOriginalRequestRecordName(std::string_view recordName);

}  // namespace vt::VTAssetID
