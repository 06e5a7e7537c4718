// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"
#include "Publish/PublishValues.h"
#include "Utils/CloudKit/CloudKitEnvironment.h"
#include "VTLibraryKit/Records/VTPublishedGalleryRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The local record of one published gallery. URLs are held as their absolute text.
struct PublishedGalleryEntry {
    std::string id;
    std::string title;
    std::vector<std::string> photoRecordNames;
    std::int64_t photoCount = 0;
    Date createdAt{};
    PublishSizeOption sizeOption = PublishSizeOption::web;
    std::string link;
    PublishedGalleryKind kind = PublishedGalleryKind::webLink;
    std::optional<std::string> zoneName;
    std::optional<PublishLinkAccess> linkAccess;
    std::optional<std::vector<std::string>> sourcePaths;
    std::optional<std::vector<std::string>> sourceAssetIDs;  // index by index with sourceNames
    std::optional<std::vector<std::string>> sourceNames;

    bool operator==(const PublishedGalleryEntry&) const = default;

    bool isWebGallery() const { return kind != PublishedGalleryKind::iCloudShare; }
    VTPublishedGalleryRecord::Match photoMatch() const;

    VTPublishedGalleryRecord galleryRecord(const std::string& publisherDeviceID) const;
    // Nothing when the record's link is not a valid absolute URL.
    static std::optional<PublishedGalleryEntry> initFromRecord(const VTPublishedGalleryRecord& record);

    // The stored JSON object (dates as Date values; the list file writes them as ISO-8601).
    Value toJSONValue() const;
    // Dates may be Date values or ISO-8601 text. Nothing when a required key is missing, a
    // value has the wrong type or an enumeration text is no raw value.
    static std::optional<PublishedGalleryEntry> fromJSONValue(const Value& value);

    // The gallery's public web page: the base address with "g" and, against the development
    // environment, "env=development".
    static std::string publicWebURL(const std::string& galleryID);
    static std::string publicWebURL(const std::string& galleryID, CloudKitEnvironment environment);
    // The gallery base address of the cloud settings followed by "/gallery/"; read once.
    static const std::string& publicWebBaseURL();
};

// A legacy web gallery moved to an iCloud share: the entry as it now is, and the text of the
// error that kept the earlier public copy online (absent when it was withdrawn).
struct RepublishResult {
    PublishedGalleryEntry entry;
    std::optional<std::string> legacyStillOnline;
};

// A URL text with a scheme and no white space or control characters.
bool isValidAbsoluteURL(const std::string& text);

}  // namespace vt
