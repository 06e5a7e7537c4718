// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/RecordFields.h"

namespace vt::recordfields {

std::optional<std::string> optionalText(const cloud::Record& record, const char* key) {
    if (const auto* s = record.get<std::string>(key)) return *s;
    return std::nullopt;
}

std::string text(const cloud::Record& record, const char* key) { return optionalText(record, key).value_or(""); }

std::optional<std::int64_t> integer(const cloud::Record& record, const char* key) {
    if (const auto* i = record.get<std::int64_t>(key)) return *i;
    if (const auto* d = record.get<double>(key)) {
        // The integer value of a double, saturated instead of undefined when out of range.
        if (*d != *d) return 0;
        if (*d >= 9.2e18) return INT64_MAX;
        if (*d <= -9.2e18) return INT64_MIN;
        return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

bool flag(const cloud::Record& record, const char* key) {
    if (const auto* d = record.get<double>(key)) return *d != 0.0;
    return integer(record, key).value_or(0) != 0;
}

std::optional<Date> date(const cloud::Record& record, const char* key) {
    if (const auto* d = record.get<Date>(key)) return *d;
    return std::nullopt;
}

VTFileAsset asset(const cloud::Record& record, const char* key) {
    if (const auto* a = record.get<cloud::Asset>(key)) return std::make_shared<const cloud::Asset>(*a);
    return nullptr;
}

std::optional<UUID> uuid(const cloud::Record& record, const char* key) {
    if (const auto* s = record.get<std::string>(key)) return UUID::parse(*s);
    return std::nullopt;
}

void setOptional(cloud::Record& record, const char* key, const std::optional<std::string>& value) {
    if (value) record.set(key, *value);
    else record.remove(key);
}

void setOptional(cloud::Record& record, const char* key, const std::optional<Date>& value) {
    if (value) record.set(key, *value);
    else record.remove(key);
}

void setFlag(cloud::Record& record, const char* key, bool value) { record.set(key, std::int64_t{value ? 1 : 0}); }

bool hasLocalFile(const VTFileAsset& asset) { return asset && !asset->fileURL().empty(); }

void setAssetIfLocal(cloud::Record& record, const char* key, const VTFileAsset& asset) {
    // A copy of the asset on the same file; a fetched asset's copy keeps its downloaded file
    // alive for as long as the record does.
    if (hasLocalFile(asset)) record.set(key, *asset);
}

}  // namespace vt::recordfields
