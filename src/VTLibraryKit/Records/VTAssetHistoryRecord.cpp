// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"

#include "Platform/Foundation/ISO8601.h"
#include "Platform/Foundation/JSON.h"
#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace vt {

namespace HistoryF = VTSchema::AssetHistoryField;
namespace rf = recordfields;

// The versions and what is derived from them are written beside the table.
constexpr std::tuple historyFields{
    rf::NameField{HistoryF::assetID, &VTAssetHistoryRecord::assetID},
    rf::Field{HistoryF::schemaVersion, &VTAssetHistoryRecord::schemaVersion},
};

namespace {

bool digits(std::string_view text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The internet date-time form: seconds are required and an offset is "Z" or "±hh:mm".
// The platform parser is more lenient, so the shape is checked here first.
bool isInternetDateTime(std::string_view t) {
    // The size test stands before the first direct index and covers them all, t[19] below
    // included. A text of exactly 19 characters such as 2024-01-02T03:04:05 fails it. Only the
    // shape is checked, so month 13 passes here.
    if (!(digits(t, 0, 4) && t.size() > 19 && t[4] == '-' && digits(t, 5, 2) && t[7] == '-' && digits(t, 8, 2) &&
          t[10] == 'T' && digits(t, 11, 2) && t[13] == ':' && digits(t, 14, 2) && t[16] == ':' && digits(t, 17, 2)))
        return false;
    std::size_t i = 19;
    // A dot needs at least one digit after it: "05.5Z" goes on to the offset with i at the Z,
    // while "05.Z" is refused.
    if (t[i] == '.') {
        std::size_t start = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == start) return false;
    }
    const std::string_view zone = t.substr(i);
    if (zone == "Z") return true;
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) && zone[3] == ':' &&
           digits(zone, 4, 2);
}

// savedAt and payload must both be there as strings. A missing or null origin means no origin, but
// an origin of another kind rejects the element, and decodeVersions then drops the whole list.
std::optional<VTHistoryVersion> decodeVersion(const Value& element) {
    const Value::Map* map = element.asMap();
    if (!map) return std::nullopt;
    const Value* savedAt = element.find("savedAt");
    const Value* payload = element.find("payload");
    if (!savedAt || !payload || !savedAt->isString() || !payload->isString()) return std::nullopt;
    if (!isInternetDateTime(*savedAt->asString())) return std::nullopt;
    auto date = platform::parseISO8601(*savedAt->asString());
    if (!date) return std::nullopt;
    VTHistoryVersion version{*date, std::nullopt, *payload->asString()};
    if (const Value* origin = element.find("origin"); origin && !origin->isNull()) {
        if (!origin->isString()) return std::nullopt;
        version.origin = *origin->asString();
    }
    return version;
}

}  // namespace

// Sorting and trimming happen here, so a value built this way starts newest first and trimmed.
// initFromRecord takes the stored list as it is; apply normalizes it when it merges.
VTAssetHistoryRecord::VTAssetHistoryRecord(UUID id, std::vector<VTHistoryVersion> list, std::int64_t schema)
    : assetID(id), versions(normalizedVersions(std::move(list))), schemaVersion(schema) {}

std::optional<VTAssetHistoryRecord> VTAssetHistoryRecord::initFromRecord(const cloud::Record& record) {
    auto value = rf::decode(record, VTSchema::RecordType::assetHistory, VTAssetID::parseHistoryRecordName,
                            &VTAssetHistoryRecord::assetID, historyFields);
    if (!value) return std::nullopt;
    if (const auto* text = record.get<std::string>(HistoryF::versions)) value->versions = decodeVersions(*text);
    return value;
}

// Merges with the versions the record already holds instead of replacing them, so earlier ones
// survive within the limits of normalizedVersions. The count and the latest date come from the
// merged list, so they match the JSON written beside them.
void VTAssetHistoryRecord::apply(cloud::Record& record) const {
    // The stored text has to be decoded before anything is written, since the versions field is
    // overwritten further down.
    const auto* stored = record.get<std::string>(HistoryF::versions);
    const auto merged = mergedVersions(versions, stored ? decodeVersions(*stored) : std::vector<VTHistoryVersion>{});
    rf::writeFields(record, *this, historyFields);
    record.set(HistoryF::versions, versionsJSON(merged));
    record.set(HistoryF::versionCount, static_cast<std::int64_t>(merged.size()));
    // The merged list is sorted newest first, so front() is the latest version; an empty list has
    // none and clears the field.
    if (merged.empty()) record.remove(HistoryF::latestVersionAt);
    else record.set(HistoryF::latestVersionAt, merged.front().savedAt);
}

cloud::RecordID VTAssetHistoryRecord::recordID(const cloud::ZoneID& zone) const {
    return cloud::RecordID(VTAssetID::historyRecordName(assetID), zone);
}

cloud::Record VTAssetHistoryRecord::makeRecord(const cloud::ZoneID& zone) const {
    return rf::makeRecord(*this, VTSchema::RecordType::assetHistory, zone);
}

// The first version seen with a dedupe key is kept, so first wins over second where both hold the
// same key. apply passes its own versions first.
std::vector<VTHistoryVersion> VTAssetHistoryRecord::mergedVersions(const std::vector<VTHistoryVersion>& first,
                                                                   const std::vector<VTHistoryVersion>& second) {
    std::vector<VTHistoryVersion> merged;
    std::unordered_set<std::string> seen;
    for (const auto* list : {&first, &second})
        for (const VTHistoryVersion& version : *list)
            if (seen.insert(version.dedupeKey()).second) merged.push_back(version);
    return normalizedVersions(std::move(merged));
}

// Compares by dedupe key only, and versions found only in remote do not count: local {a, b}
// against remote {a, c} is true because of b. An empty local list gives false.
bool VTAssetHistoryRecord::hasVersionsMissing(const std::vector<VTHistoryVersion>& local,
                                              const std::vector<VTHistoryVersion>& remote) {
    std::unordered_set<std::string> remoteKeys;
    for (const VTHistoryVersion& version : remote) remoteKeys.insert(version.dedupeKey());
    return std::any_of(local.begin(), local.end(),
                       [&](const VTHistoryVersion& v) { return !remoteKeys.contains(v.dedupeKey()); });
}

std::vector<VTHistoryVersion> VTAssetHistoryRecord::normalizedVersions(std::vector<VTHistoryVersion> versions) {
    // The sort is stable, so versions of the same date keep the order they came in.
    std::stable_sort(versions.begin(), versions.end(),
                     [](const VTHistoryVersion& a, const VTHistoryVersion& b) { return a.savedAt > b.savedAt; });
    // The newest versions are at the front, so both limits drop the oldest. The count goes first,
    // which spares the byte check below from encoding versions that are cut anyway.
    if (versions.size() > HistoryF::maxVersions) versions.resize(HistoryF::maxVersions);
    // Never below one version, however large it is.
    while (versions.size() > 1 && versionsJSON(versions).size() > HistoryF::maxVersionsJSONBytes) versions.pop_back();
    return versions;
}

std::string VTAssetHistoryRecord::versionsJSON(const std::vector<VTHistoryVersion>& versions) {
    Value::Array array;
    array.reserve(versions.size());
    for (const VTHistoryVersion& version : versions) {
        Value::Map object;
        if (version.origin) object["origin"] = *version.origin;
        object["payload"] = version.payload;
        // Rounded like the dedupe key, so a version read back from this text keeps its key.
        const Date millis{std::chrono::milliseconds(version.savedAtMilliseconds())};
        object["savedAt"] = platform::formatISO8601(millis, true);
        array.emplace_back(std::move(object));
    }
    // Sorted keys keep the member order fixed, and normalizedVersions measures its byte limit on
    // this same text, so what it lets through is what apply stores.
    return platform::toJSON(Value(std::move(array)), {.pretty = false, .sortedKeys = true, .escapeSlashes = false});
}

std::vector<VTHistoryVersion> VTAssetHistoryRecord::decodeVersions(std::string_view text) {
    if (text.empty()) return {};
    auto parsed = platform::parseJSON(text);
    if (!parsed || !parsed->isArray()) return {};
    std::vector<VTHistoryVersion> versions;
    for (const Value& element : *parsed->asArray()) {
        auto version = decodeVersion(element);
        // One element that cannot be decoded empties the whole list, just like text that is not a
        // JSON array. apply then finds nothing to merge with and writes only its own versions.
        if (!version) return {};
        versions.push_back(std::move(*version));
    }
    return versions;
}

}  // namespace vt
