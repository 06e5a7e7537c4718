// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/SyncState/StoreStatement.h"

#include "VTLibraryKit/VTSchema.h"

#include <chrono>
#include <cmath>

namespace vt {

namespace {

// Carries values between C++ types and one prepared SQLite statement. A caller binds parameters,
// numbered from 1, then steps, then reads columns, numbered from 0. Dates pass through a pair of
// conversions that stay within what a Date can represent. folderRow and assetRow rely on the
// column order of the SELECT lists in SyncStoreStatements.h, and text or blob bytes are copied out
// of SQLite's memory before a later step can invalidate them.
double secondsSince1970(Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }

// Rounded to the microsecond, which a double of seconds since 1970 still carries, so a
// stored date reads back unchanged.
Date dateFromSeconds(double seconds) {
    // Values this large skip the rounding, whose conversion to nanoseconds would overflow:
    // Date::max() is stored as about 9.22e9 seconds and so reads back as Date::max().
    constexpr double limit = 9.2e9;  // what a time_point of nanoseconds can hold
    if (std::isnan(seconds)) return Date{};
    if (seconds >= limit) return Date::max();
    if (seconds <= -limit) return Date::min();
    const auto micros = std::chrono::microseconds(std::llround(seconds * 1e6));
    return Date{std::chrono::duration_cast<Date::duration>(micros)};
}

}  // namespace

void StoreStatement::text(int i, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes while binding, so the value may go before step
    // runs; uuid passes a temporary and depends on it.
    sqlite3_bind_text(s_, i, value.c_str(), -1, SQLITE_TRANSIENT);
}

void StoreStatement::text(int i, const std::optional<std::string>& value) {
    if (value) text(i, *value);
    else sqlite3_bind_null(s_, i);
}

void StoreStatement::integer(int i, std::int64_t value) { sqlite3_bind_int64(s_, i, value); }

void StoreStatement::date(int i, Date value) { sqlite3_bind_double(s_, i, secondsSince1970(value)); }

void StoreStatement::date(int i, const std::optional<Date>& value) {
    if (value) date(i, *value);
    else sqlite3_bind_null(s_, i);
}

void StoreStatement::blob(int i, const Bytes& value) {
    // A null pointer would bind NULL, and an empty vector's data() may be null, hence the pointer
    // to an empty literal with size 0.
    sqlite3_bind_blob(s_, i, value.empty() ? "" : static_cast<const void*>(value.data()), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
}

int StoreStatement::step() { return sqlite3_step(s_); }

std::string StoreStatement::columnText(int i) const {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    // The length is asked for after the text, so it counts the UTF-8 bytes of that same
    // conversion.
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s_, i))) : std::string();
}

bool StoreStatement::isNull(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }

std::optional<Bytes> StoreStatement::columnBlob(int i) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s_, i));
    const int size = sqlite3_column_bytes(s_, i);
    if (!data || size <= 0) return std::nullopt;
    return Bytes(data, data + size);
}

// The column's storage type decides: a stored 0 is a date at 1970, NULL is none.
std::optional<Date> StoreStatement::optionalDate(int i) const {
    if (isNull(i)) return std::nullopt;
    return dateFromSeconds(sqlite3_column_double(s_, i));
}

std::optional<VTSyncStoreLite::FolderRow> StoreStatement::folderRow() const {
    auto id = UUID::parse(columnText(0));
    if (!id) return std::nullopt;
    VTSyncStoreLite::FolderRow row{*id, columnText(1), columnText(2), columnText(3), columnText(4)};
    // Callers never see an empty zone name.
    if (row.zoneName.empty()) row.zoneName = VTSchema::libraryZoneName;
    return row;
}

std::optional<VTSyncStoreLite::AssetRow> StoreStatement::assetRow() const {
    auto id = UUID::parse(columnText(0));
    auto folder = UUID::parse(columnText(1));
    if (!id || !folder) return std::nullopt;
    VTSyncStoreLite::AssetRow row;
    row.assetID = *id;
    row.folderID = *folder;
    row.relativePath = columnText(2);
    row.rootPath = columnText(3);
    row.byteSize = sqlite3_column_int64(s_, 4);
    row.fileModifiedAt = dateFromSeconds(sqlite3_column_double(s_, 5));
    row.fingerprint = columnText(6);
    row.xmpDigest = columnText(7);
    row.xmpModifiedAt = optionalDate(8);
    row.thumbUploadedForMtime = optionalDate(9);
    row.proxyUploadedForMtime = optionalDate(10);
    row.thumbTiersUploaded = sqlite3_column_int64(s_, 11);
    row.pendingMask = sqlite3_column_int64(s_, 12);
    // Read only when not NULL, so an absent tag stays apart from a stored empty one.
    if (!isNull(13)) row.recordChangeTag = columnText(13);
    return row;
}

}  // namespace vt
