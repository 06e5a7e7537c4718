// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"
#include "Publish/PublishExportOutput.h"
#include "Publish/PublishValues.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The "Gallery" and "Photo" records of a published gallery.
namespace GalleryRecords {

inline constexpr const char* galleryType = "Gallery";
inline constexpr const char* photoType = "Photo";
inline constexpr const char* zonePrefix = "VTGallery-";
inline constexpr std::int64_t schemaVersion = 1;
// The largest "thumb" file of a received Photo record that is read into memory: a gallery
// someone shared must not make this computer hold a file of any size per photo.
inline constexpr std::uint64_t maxThumbBytes = 8u * 1024u * 1024u;

// The zone the gallery's records live in: "VTGallery-<galleryID>" of the current user for an
// iCloud share, the default zone of the public database for the web.
cloud::ZoneID zoneID(PublishDestination destination, const std::string& galleryID);
cloud::RecordID galleryRecordID(PublishDestination destination, const std::string& galleryID);

// The Gallery record; "coverThumb" is the first photo's thumbnail, written only when there is one.
cloud::Record makeGalleryRecord(const cloud::RecordID& id, const std::string& title, std::int64_t photoCount,
                                Date publishedAt, const std::optional<std::filesystem::path>& coverThumb);

struct PhotoRecords {
    std::vector<cloud::Record> records;             // gallery order
    std::map<std::string, std::size_t> indexByName;  // record name -> index in the caller's list
};

// One Photo record per exported photo (outputs[i] absent: the photo failed and gets none),
// each with a new UUID record name in the gallery's zone, "sortOrder" counting from 0 over
// the exported photos only.
PhotoRecords makePhotoRecords(const cloud::RecordID& galleryID,
                              const std::vector<std::optional<PublishExportOutput>>& outputs);
cloud::Record makePhotoRecord(const cloud::RecordID& id, const cloud::RecordID& galleryID,
                              const PublishExportOutput& output, std::int64_t sortOrder);

}  // namespace GalleryRecords

}  // namespace vt
