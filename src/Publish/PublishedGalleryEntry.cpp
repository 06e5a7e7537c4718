// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/PublishedGalleryEntry.h"

#include "Cloud/Client/CloudSettings.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/ISO8601.h"

#include <cctype>
#include <filesystem>

namespace vt {

namespace {

// Converts a published gallery between its entry in memory, the JSON value kept locally and the
// gallery record, and builds the address of its public page. The two readers differ in strictness:
// fromJSONValue rejects the whole entry over one wrong type or unknown enumeration text, while
// initFromRecord rejects only a bad link and replaces texts it does not know. Both check links
// with isValidAbsoluteURL, which publicWebURL also applies to its base address. photoMatch
// condenses the source lists into the sets used to recognise a photo.
std::optional<std::vector<std::string>> stringArray(const Value& value) {
    const auto* array = value.asArray();
    if (!array) return std::nullopt;
    std::vector<std::string> out;
    for (const Value& element : *array) {
        const std::string* text = element.asString();
        // One element that is not text rejects the whole list. Skipping it would shift the later
        // elements and break lists that are paired by index.
        if (!text) return std::nullopt;
        out.push_back(*text);
    }
    return out;
}

Value arrayValue(const std::vector<std::string>& strings) {
    Value::Array array;
    for (const auto& s : strings) array.emplace_back(s);
    return array;
}

std::optional<Date> dateOf(const Value& value) {
    if (auto date = value.asDate()) return date;
    if (const std::string* text = value.asString()) return platform::parseISO8601(*text);
    return std::nullopt;
}

// Percent-encodes a query item value.
std::string queryEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char would give a negative index into hex. Text is
    // encoded byte by byte, so a two-byte UTF-8 character becomes two escapes.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // The high four bits give the first digit and the low four the second: "/" is 0x2F, so
            // hex[2] and hex[15] make "%2F".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// Checks the form only: before the first colon there must be a letter, then letters, digits, "+",
// "-" or "."; after that just spaces, control characters and DEL are refused. "mailto:x" passes
// although it has no host, "/gallery/" fails for want of a colon, and so does empty text. Bytes
// from 0x80 up are accepted after the scheme.
bool isValidAbsoluteURL(const std::string& text) {
    auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

// Collects what identifies the gallery's photos. A file name counts only when the asset ID at the
// same index is missing or empty, because the ID is the stronger identity. With names "a.jpg" and
// "b.jpg" and IDs "X" and "", the result has asset ID "X" and the single name "b.jpg".
VTPublishedGalleryRecord::Match PublishedGalleryEntry::photoMatch() const {
    VTPublishedGalleryRecord::Match match;
    if (sourcePaths) match.paths.insert(sourcePaths->begin(), sourcePaths->end());
    static const std::vector<std::string> none;
    const auto& names = sourceNames ? *sourceNames : none;
    const auto& assetIDs = sourceAssetIDs ? *sourceAssetIDs : none;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string assetID = i < assetIDs.size() ? assetIDs[i] : std::string();
        if (!assetID.empty()) match.assetIDs.insert(assetID);
        else if (!names[i].empty()) match.namesWithoutAssetID.insert(names[i]);
    }
    // Picks up the IDs that the loop over the names cannot reach: those past the end of a shorter
    // name list, or all of them when no names are stored.
    for (const auto& assetID : assetIDs)
        if (!assetID.empty()) match.assetIDs.insert(assetID);
    return match;
}

VTPublishedGalleryRecord PublishedGalleryEntry::galleryRecord(const std::string& publisherDeviceID) const {
    VTPublishedGalleryRecord record;
    record.galleryID = id;
    record.title = title;
    record.link = link;
    record.photoCount = photoCount;
    record.photoRecordNames = photoRecordNames;
    record.createdAt = createdAt;
    record.kind = rawValue(kind);
    record.sizeOption = rawValue(sizeOption);
    record.zoneName = zoneName;
    if (linkAccess) record.linkAccess = rawValue(*linkAccess);
    // The record's lists cannot say "absent", so a missing list is written as an empty one.
    // initFromRecord then returns it as present but empty, which operator== tells apart from
    // nullopt.
    record.sourcePaths = sourcePaths.value_or(std::vector<std::string>{});
    record.sourceAssetIDs = sourceAssetIDs.value_or(std::vector<std::string>{});
    record.sourceNames = sourceNames.value_or(std::vector<std::string>{});
    record.publisherDeviceID = publisherDeviceID;
    record.schemaVersion = 1;
    return record;
}

std::optional<PublishedGalleryEntry> PublishedGalleryEntry::initFromRecord(const VTPublishedGalleryRecord& record) {
    if (!isValidAbsoluteURL(record.link)) return std::nullopt;
    PublishedGalleryEntry entry;
    entry.id = record.galleryID;
    entry.title = record.title;
    entry.photoRecordNames = record.photoRecordNames;
    entry.photoCount = record.photoCount;
    entry.createdAt = record.createdAt;
    entry.zoneName = record.zoneName;
    entry.link = record.link;
    // An unknown size text falls back to web instead of losing the gallery.
    entry.sizeOption = publishSizeOptionFromRawValue(record.sizeOption).value_or(PublishSizeOption::web);
    // Kinds this version does not know are newer web kinds.
    if (record.kind == "webLink") entry.kind = PublishedGalleryKind::webLink;
    else if (record.kind == "iCloudShare") entry.kind = PublishedGalleryKind::iCloudShare;
    else entry.kind = PublishedGalleryKind::publicWeb;
    // An unknown access text leaves linkAccess unset, just as if the record had none.
    if (record.linkAccess) entry.linkAccess = publishLinkAccessFromRawValue(*record.linkAccess);
    entry.sourcePaths = record.sourcePaths;
    entry.sourceAssetIDs = record.sourceAssetIDs;
    entry.sourceNames = record.sourceNames;
    return entry;
}

// Optional members get a key only when they are set, which lets fromJSONValue tell an absent list
// from an empty one. The keys and raw texts must stay in step with that reader.
Value PublishedGalleryEntry::toJSONValue() const {
    Value::Map map;
    map["id"] = id;
    map["title"] = title;
    map["photoRecordNames"] = arrayValue(photoRecordNames);
    map["photoCount"] = static_cast<long long>(photoCount);
    map["createdAt"] = createdAt;
    map["sizeOption"] = rawValue(sizeOption);
    map["link"] = link;
    map["kind"] = rawValue(kind);
    if (zoneName) map["zoneName"] = *zoneName;
    if (linkAccess) map["linkAccess"] = rawValue(*linkAccess);
    if (sourcePaths) map["sourcePaths"] = arrayValue(*sourcePaths);
    if (sourceAssetIDs) map["sourceAssetIDs"] = arrayValue(*sourceAssetIDs);
    if (sourceNames) map["sourceNames"] = arrayValue(*sourceNames);
    return map;
}

// Requires id, title, createdAt and link. Any other key may be missing and then leaves the
// member's default, such as web for the size and webLink for the kind, but a key that is present
// must hold a valid value. Unknown keys are ignored.
std::optional<PublishedGalleryEntry> PublishedGalleryEntry::fromJSONValue(const Value& value) {
    if (!value.isMap()) return std::nullopt;
    PublishedGalleryEntry entry;
    const Value* id = value.find("id");
    const Value* title = value.find("title");
    const Value* createdAt = value.find("createdAt");
    const Value* link = value.find("link");
    if (!id || !id->isString() || !title || !title->isString() || !createdAt || !link || !link->isString())
        return std::nullopt;
    entry.id = *id->asString();
    entry.title = *title->asString();
    auto date = dateOf(*createdAt);
    if (!date) return std::nullopt;
    entry.createdAt = *date;
    entry.link = *link->asString();
    if (!isValidAbsoluteURL(entry.link)) return std::nullopt;

    if (const Value* names = value.find("photoRecordNames")) {
        auto list = stringArray(*names);
        if (!list) return std::nullopt;
        entry.photoRecordNames = std::move(*list);
    }
    if (const Value* count = value.find("photoCount")) {
        if (!count->isInteger()) return std::nullopt;
        entry.photoCount = *count->asInt();
    } else {
        // Without a stored count the number of record names stands in, so three names give 3. The
        // names must therefore be read before this step.
        entry.photoCount = static_cast<std::int64_t>(entry.photoRecordNames.size());
    }
    if (const Value* size = value.find("sizeOption")) {
        const std::string* text = size->asString();
        auto option = text ? publishSizeOptionFromRawValue(*text) : std::nullopt;
        if (!option) return std::nullopt;
        entry.sizeOption = *option;
    }
    if (const Value* kind = value.find("kind")) {
        const std::string* text = kind->asString();
        auto parsed = text ? publishedGalleryKindFromRawValue(*text) : std::nullopt;
        if (!parsed) return std::nullopt;
        entry.kind = *parsed;
    }
    if (const Value* zone = value.find("zoneName")) {
        if (!zone->isString()) return std::nullopt;
        entry.zoneName = *zone->asString();
    }
    if (const Value* access = value.find("linkAccess")) {
        const std::string* text = access->asString();
        auto parsed = text ? publishLinkAccessFromRawValue(*text) : std::nullopt;
        if (!parsed) return std::nullopt;
        entry.linkAccess = *parsed;
    }
    // Pairs each key with the address of the member it fills, so that the three optional lists go
    // through the same check.
    const std::pair<const char*, std::optional<std::vector<std::string>>*> arrays[] = {
        {"sourcePaths", &entry.sourcePaths}, {"sourceAssetIDs", &entry.sourceAssetIDs}, {"sourceNames", &entry.sourceNames}};
    for (const auto& [key, target] : arrays) {
        if (const Value* v = value.find(key)) {
            auto list = stringArray(*v);
            if (!list) return std::nullopt;
            *target = std::move(*list);
        }
    }
    // Entries stored without names get them from their paths, one per path and in the same order:
    // "/photos/a.jpg" gives "a.jpg". This has to follow the loop, which reads both lists. A stored
    // list of names is kept even when it is empty.
    if (!entry.sourceNames && entry.sourcePaths) {
        std::vector<std::string> names;
        for (const auto& path : *entry.sourcePaths) names.push_back(platform::lastPathComponent(path));
        entry.sourceNames = std::move(names);
    }
    return entry;
}

const std::string& PublishedGalleryEntry::publicWebBaseURL() {
    // The settings are loaded on the first call only, so a later change of the address has no
    // effect until the program restarts.
    static const std::string base = cloud::CloudSettings::load().galleryBaseAddress + "/gallery/";
    return base;
}

std::string PublishedGalleryEntry::publicWebURL(const std::string& galleryID) {
    return publicWebURL(galleryID, CloudKitEnvironment::current());
}

std::string PublishedGalleryEntry::publicWebURL(const std::string& galleryID, CloudKitEnvironment environment) {
    const std::string& base = publicWebBaseURL();
    // A base without a usable scheme is returned as it is, with no query. The result then fails
    // isValidAbsoluteURL too, so a caller can detect it with the same check.
    if (!isValidAbsoluteURL(base)) return base;
    // The ID "a b" in the development environment gives the base followed by
    // "?g=a%20b&env=development".
    std::string url = base + "?g=" + queryEncoded(galleryID);
    if (environment == CloudKitEnvironment::development) url += "&env=development";
    return url;
}

}  // namespace vt
