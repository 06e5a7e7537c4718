// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/RecordFields.h"

namespace vt::recordfields {

namespace {

// Copies the field into `out` when it is of kind T.
template <class T>
bool readAs(const cloud::Record& record, const char* key, T& out) {
    const T* stored = record.get<T>(key);
    if (stored) out = *stored;
    return stored;
}

// A null handle and an asset with an empty path both count as having no file. Whether the file
// exists on disk is not checked.
bool hasLocalFile(const VTFileAsset& asset) { return asset && !asset->fileURL().empty(); }

}  // namespace

bool read(const cloud::Record& record, const char* key, std::string& out) { return readAs(record, key, out); }

// readAs takes its kind from out and would ask the record for an optional, so the plain string is
// fetched here.
bool read(const cloud::Record& record, const char* key, std::optional<std::string>& out) {
    const auto* s = record.get<std::string>(key);
    if (s) out = *s;
    return s;
}

bool read(const cloud::Record& record, const char* key, std::int64_t& out) {
    if (readAs(record, key, out)) return true;
    // A number stored as a double is accepted too: 2.9 reads as 2, -2.9 as -2, NaN as 0 and 1e19
    // as INT64_MAX. The bounds lie a little inside the real limits of about 9.223e18, so the cast
    // is reached only by values that fit.
    const auto* d = record.get<double>(key);
    if (!d) return false;
    // The integer value of a double, saturated instead of undefined when out of range.
    if (*d != *d) out = 0;
    else if (*d >= 9.2e18) out = INT64_MAX;
    else if (*d <= -9.2e18) out = INT64_MIN;
    else out = static_cast<std::int64_t>(*d);
    return true;
}

bool read(const cloud::Record& record, const char* key, bool& out) {
    // Tests the double itself and not its integer value, so 0.5 is true here while the integer
    // overload reads it as 0.
    if (const auto* d = record.get<double>(key)) out = *d != 0.0;
    else if (const auto* i = record.get<std::int64_t>(key)) out = *i != 0;
    else return false;
    return true;
}

bool read(const cloud::Record& record, const char* key, Date& out) { return readAs(record, key, out); }

bool read(const cloud::Record& record, const char* key, std::optional<Date>& out) {
    const auto* d = record.get<Date>(key);
    if (d) out = *d;
    return d;
}

bool read(const cloud::Record& record, const char* key, std::optional<UUID>& out) {
    const auto* s = record.get<std::string>(key);
    // The result says that the field holds text, not that the text is a UUID, so a Field's
    // fallback does not run for text that fails to parse.
    if (s) out = UUID::parse(*s);
    return s;
}

bool read(const cloud::Record& record, const char* key, VTFileAsset& out) {
    // A handle of its own on a copy: a fetched asset's copy keeps its downloaded file alive
    // for as long as the value does.
    const auto* a = record.get<cloud::Asset>(key);
    if (a) out = std::make_shared<const cloud::Asset>(*a);
    return a;
}

bool read(const cloud::Record& record, const char* key, std::vector<std::string>& out) {
    if (readAs(record, key, out)) return true;
    // A single string "a" becomes the list {"a"}, replacing whatever out held.
    const auto* single = record.get<std::string>(key);
    if (single) out = {*single};
    return single;
}

void write(cloud::Record& record, const char* key, const std::string& value) { record.set(key, value); }

void write(cloud::Record& record, const char* key, const std::optional<std::string>& value) {
    // An optional that holds an empty string still stores it; only nullopt removes the field.
    if (value) record.set(key, *value);
    else record.remove(key);
}

void write(cloud::Record& record, const char* key, std::int64_t value) { record.set(key, value); }

// The explicit std::int64_t picks the integer kind, which the flag reader accepts in its second
// branch.
void write(cloud::Record& record, const char* key, bool value) { record.set(key, std::int64_t{value ? 1 : 0}); }

void write(cloud::Record& record, const char* key, Date value) { record.set(key, value); }

void write(cloud::Record& record, const char* key, const std::optional<Date>& value) {
    if (value) record.set(key, *value);
    else record.remove(key);
}

void write(cloud::Record& record, const char* key, const UUID& value) { record.set(key, value.string()); }

void write(cloud::Record& record, const char* key, const std::optional<UUID>& value) {
    // Goes through the UUID overload, so optional and plain UUIDs share one text form.
    if (value) write(record, key, *value);
    else record.remove(key);
}

void write(cloud::Record& record, const char* key, const VTFileAsset& value) {
    // A copy of the asset on the same file.
    if (hasLocalFile(value)) record.set(key, *value);
}

void write(cloud::Record& record, const char* key, const std::vector<std::string>& value) { record.set(key, value); }

Date serverModificationDate(const cloud::Record& record) { return record.modificationDate().value_or(Date{}); }

}  // namespace vt::recordfields
