// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vt::cloud::embedded {

// A prepared statement. Values only ever enter SQL through bind().
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return stmt_ != nullptr; }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bindNull(int index);
    // True while a row is available; false at the end or on an error (see lastError).
    bool step();
    // Runs to the end; false on an error.
    bool run();
    void reset();

    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;
    bool failed() const { return failed_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};

class SQLiteConnection {
public:
    // Opens or creates the file in WAL mode with a busy time-out.
    static Result<std::unique_ptr<SQLiteConnection>> open(const std::filesystem::path& file);
    ~SQLiteConnection();

    Status exec(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    std::string lastError() const;
    std::int64_t changes() const;

private:
    explicit SQLiteConnection(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

// A deferred transaction, so that every read inside it sees one state of the store;
// ended when it goes out of scope.
class ReadTransaction {
public:
    explicit ReadTransaction(SQLiteConnection& db) : db_(db) { (void)db_.exec("BEGIN"); }
    ~ReadTransaction() { (void)db_.exec("COMMIT"); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    SQLiteConnection& db_;
};

// BEGIN IMMEDIATE, so that a writer takes the write lock before it reads what it checks;
// rolled back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(SQLiteConnection& db);
    ~WriteTransaction();
    bool began() const { return began_; }
    Status commit();

private:
    SQLiteConnection& db_;
    bool began_ = false;
    bool done_ = false;
};

}  // namespace vt::cloud::embedded
