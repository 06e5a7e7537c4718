// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"
#include "VTLibraryKit/VTXMPDocument.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The cloud vocabulary of the library: record types, field names, zones and shared limits.
// Every writer and reader of library records names fields through these constants.
namespace vt::VTSchema {

namespace RecordType {
inline constexpr const char* folder = "VTFolder";
inline constexpr const char* asset = "VTAsset";
inline constexpr const char* assetProxy = "VTAssetProxy";
inline constexpr const char* assetHistory = "VTAssetHistory";
inline constexpr const char* publishedGallery = "VTPublishedGallery";
inline constexpr const char* originalRequest = "VTOriginalRequest";
inline constexpr const char* originalPayload = "VTOriginalPayload";
}  // namespace RecordType

namespace FolderField {
inline constexpr const char* displayName = "displayName";
inline constexpr const char* displayPath = "displayPath";
inline constexpr const char* macPath = "macPath";
inline constexpr const char* rootName = "rootName";
inline constexpr const char* deviceID = "deviceID";
inline constexpr const char* deviceName = "deviceName";
inline constexpr const char* thumbnail = "thumbnail";
inline constexpr const char* photoCount = "photoCount";
inline constexpr const char* totalBytes = "totalBytes";
inline constexpr const char* schemaVersion = "schemaVersion";
}  // namespace FolderField

namespace AssetField {
inline constexpr const char* folderRef = "folderRef";
inline constexpr const char* fileName = "fileName";
inline constexpr const char* relativePath = "relativePath";
inline constexpr const char* macRootPath = "macRootPath";
inline constexpr const char* deviceID = "deviceID";
inline constexpr const char* byteSize = "byteSize";
inline constexpr const char* fileModifiedAt = "fileModifiedAt";
inline constexpr const char* contentFingerprint = "contentFingerprint";
inline constexpr const char* pixelWidth = "pixelWidth";
inline constexpr const char* pixelHeight = "pixelHeight";
inline constexpr const char* captureDate = "captureDate";
inline constexpr const char* rating = "rating";
inline constexpr const char* label = "label";
inline constexpr const char* thumb = "thumb";
inline constexpr const char* thumb256 = "thumb256";
inline constexpr const char* thumb1024 = "thumb1024";
inline constexpr const char* thumb2048 = "thumb2048";
inline constexpr const char* hasProxy = "hasProxy";
inline constexpr const char* xmpContent = "xmpContent";
inline constexpr const char* xmpAsset = "xmpAsset";
inline constexpr const char* xmpModifiedAt = "xmpModifiedAt";
inline constexpr const char* xmpWriterDevice = "xmpWriterDevice";
inline constexpr const char* schemaVersion = "schemaVersion";
}  // namespace AssetField

namespace AssetProxyField {
inline constexpr const char* assetID = "assetID";
inline constexpr const char* proxy = "proxy";
inline constexpr const char* proxyLongEdge = "proxyLongEdge";
inline constexpr const char* proxyIsHDR = "proxyIsHDR";
inline constexpr const char* schemaVersion = "schemaVersion";
}  // namespace AssetProxyField

namespace AssetHistoryField {
inline constexpr const char* assetID = "assetID";
inline constexpr const char* versions = "versions";
inline constexpr const char* versionCount = "versionCount";
inline constexpr const char* latestVersionAt = "latestVersionAt";
inline constexpr const char* schemaVersion = "schemaVersion";
// A history record keeps the newest versions within both limits, never fewer than one.
inline constexpr std::size_t maxVersions = 20;
inline constexpr std::size_t maxVersionsJSONBytes = 409600;
}  // namespace AssetHistoryField

namespace PublishedGalleryField {
inline constexpr const char* galleryID = "galleryID";
inline constexpr const char* title = "title";
inline constexpr const char* link = "link";
inline constexpr const char* photoCount = "photoCount";
inline constexpr const char* createdAt = "createdAt";
inline constexpr const char* kind = "kind";
inline constexpr const char* sizeOption = "sizeOption";
inline constexpr const char* zoneName = "zoneName";
inline constexpr const char* linkAccess = "linkAccess";
inline constexpr const char* sourcePaths = "sourcePaths";
inline constexpr const char* sourceAssetIDs = "sourceAssetIDs";
inline constexpr const char* sourceNames = "sourceNames";
inline constexpr const char* photoRecordNames = "photoRecordNames";
inline constexpr const char* publisherDeviceID = "publisherDeviceID";
inline constexpr const char* schemaVersion = "schemaVersion";
}  // namespace PublishedGalleryField

namespace OriginalRequestField {
inline constexpr const char* assetID = "assetID";
inline constexpr const char* requesterDeviceID = "requesterDeviceID";
inline constexpr const char* requesterName = "requesterName";
inline constexpr const char* fileName = "fileName";
inline constexpr const char* requestedAt = "requestedAt";
inline constexpr const char* state = "state";
inline constexpr const char* decidedAt = "decidedAt";
inline constexpr const char* schemaVersion = "schemaVersion";
}  // namespace OriginalRequestField

namespace OriginalPayloadField {
inline constexpr const char* assetID = "assetID";
inline constexpr const char* original = "original";
inline constexpr const char* fileName = "fileName";
inline constexpr const char* byteSize = "byteSize";
inline constexpr const char* uploaderDeviceID = "uploaderDeviceID";
inline constexpr const char* uploadedAt = "uploadedAt";
inline constexpr const char* schemaVersion = "schemaVersion";
// Seven days, after which an uploaded original counts as expired.
inline constexpr double maxAge = 604800.0;
}  // namespace OriginalPayloadField

inline constexpr const char* pathSeparator = "/";
// A larger sidecar travels as the "xmpAsset" file instead of inline text.
inline constexpr std::size_t maxInlineXMPBytes = 512000;
// The largest "xmpAsset" file read from a received record: far above any real sidecar, low
// enough that a peer cannot make this computer read a file of any size into memory.
inline constexpr std::size_t maxXMPAssetBytes = 16u * 1024u * 1024u;
inline constexpr const char* xmpPrefix = "vt";
inline constexpr const char* assetIDProperty = "vt:AssetID";
// One constant with the sidecar document, so the writer and the reader agree.
inline constexpr std::string_view xmpNamespaceURI = VTXMPDocument::vtNamespaceURI;
inline constexpr const char* libraryZoneName = "VantrelLibrary";
inline constexpr const char* sharedZonePrefix = "shared-";
inline constexpr const char* proxyZoneSuffix = "-proxies";

// The zone that holds the proxy records of a zone's photos: a shared folder keeps them in
// its own zone, every other zone in "<zone>-proxies".
std::string proxyZoneName(std::string_view zoneName);
bool isProxyZone(std::string_view zoneName);
std::string sharedZoneName(const UUID& folderID);
std::optional<UUID> folderIDFromSharedZoneName(std::string_view zoneName);
bool isSharedFolderZone(std::string_view zoneName);

}  // namespace vt::VTSchema
