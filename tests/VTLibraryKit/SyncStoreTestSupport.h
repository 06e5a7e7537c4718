// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vt::test {

// A second connection on the store's file, for what the store itself cannot do: reading
// the schema, writing rows of an older form, installing triggers that make a statement fail.
class RawDatabase {
public:
    explicit RawDatabase(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db_); }
    ~RawDatabase() { sqlite3_close_v2(db_); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    // Runs the statements; the error text, or "" on success.
    std::string exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return "";
        std::string text = message ? message : "error";
        sqlite3_free(message);
        return text;
    }
    // The first column of every row, as text ("NULL" for a NULL).
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> values;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return {"prepare failed"};
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            values.push_back(t ? t : "NULL");
        }
        sqlite3_finalize(s);
        return values;
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace vt::test
