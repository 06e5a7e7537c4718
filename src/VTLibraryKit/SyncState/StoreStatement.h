// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>

namespace vt {

// One prepared statement of the sync-state store, finalized when it goes, with the one
// mapping between rows and columns: UUIDs as upper-case text, dates as seconds since 1970,
// NULL for absent optional values and empty text for a NULL text column.
class StoreStatement {
public:
    explicit StoreStatement(sqlite3_stmt* s) : s_(s) {}
    StoreStatement(StoreStatement&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
    StoreStatement& operator=(StoreStatement&&) = delete;
    ~StoreStatement() { sqlite3_finalize(s_); }

    void text(int i, const std::string& value);
    void text(int i, const std::optional<std::string>& value);
    void uuid(int i, const UUID& value) { text(i, value.string()); }
    void integer(int i, std::int64_t value);
    void date(int i, Date value);
    void date(int i, const std::optional<Date>& value);
    // An empty value is a zero-length blob, not NULL.
    void blob(int i, const Bytes& value);
    int step();

    std::string columnText(int i) const;
    bool isNull(int i) const;
    // Nothing for NULL or an empty blob.
    std::optional<Bytes> columnBlob(int i) const;
    // Nothing when an ID column does not hold a UUID: such a row is no row.
    std::optional<VTSyncStoreLite::FolderRow> folderRow() const;
    std::optional<VTSyncStoreLite::AssetRow> assetRow() const;

    // Nothing for NULL.
    std::optional<Date> optionalDate(int i) const;

    sqlite3_stmt* handle() const { return s_; }

private:
    sqlite3_stmt* s_;
};

}  // namespace vt
