// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vt {

// The library catalogue's cache: every catalogued image with its modification time and
// file-type name, and the key of the favourites it was built from. Used from the catalogue
// queue only.
class CatalogStore {
public:
    struct Entry {
        std::string path;
        double mtime = 0;  // seconds since 1970
        std::string bucket;
        bool operator==(const Entry&) const = default;
    };

    // "catalog.sqlite" in "Plumbrook" under Application Support, opened on first use.
    static CatalogStore& shared();
    static std::filesystem::path defaultPath();

    // Opens or creates the file; without a connection, loads give nothing and saves fail.
    explicit CatalogStore(const std::filesystem::path& file);
    ~CatalogStore();
    CatalogStore(const CatalogStore&) = delete;
    CatalogStore& operator=(const CatalogStore&) = delete;

    bool isOpen() const { return db_ != nullptr; }
    // The cached rows when they were saved under `rootsKey`; nothing otherwise.
    std::optional<std::vector<Entry>> load(const std::string& rootsKey);
    // Replaces every row and the key in one transaction; a failure rolls it all back and
    // leaves the previous cache as it was. True when the new rows were committed.
    bool save(const std::string& rootsKey, const std::vector<Entry>& entries);

    // Waits this long for another connection's lock before a statement fails.
    static constexpr int busyTimeoutMilliseconds = 5000;

private:
    sqlite3* db_ = nullptr;
};

}  // namespace vt
