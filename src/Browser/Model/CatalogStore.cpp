// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/CatalogStore.h"

#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/Paths.h"
#include "Utils/Logging/BufferedLogger.h"

#include <sqlite3.h>

#include <system_error>

namespace vt {

namespace {

// Finalizes on every path out.
class Statement {
public:
    // Prepare leaves stmt_ null on an error, and also for SQL that holds no statement, which still
    // reports SQLITE_OK; hence ok() tests both members. The -1 has SQLite read the SQL up to its
    // terminating zero.
    Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
    // Finalizing a null statement does nothing, so one that failed to prepare needs no special
    // case.
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same handle a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return ok_ && stmt_; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
};

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The text is asked for before its byte count, so that the count is that of the UTF-8 form. NULL
// comes back as an empty string; load() therefore tests the column type first where the two must
// be told apart.
std::string columnText(sqlite3_stmt* stmt, int column) {
    const auto* text = sqlite3_column_text(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

// SQLITE_TRANSIENT makes SQLite take its own copy, so `text` need not outlive the call. Parameter
// indexes start at 1, while the column indexes of columnText() start at 0.
bool bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    return sqlite3_bind_text(stmt, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

// Writes every row and the key; false at the first statement that fails.
bool writeRows(sqlite3* db, const std::string& rootsKey, const std::vector<CatalogStore::Entry>& entries) {
    // The key goes first, so that no statement failing below can leave rows under it.
    if (!exec(db, "DELETE FROM meta WHERE key='rootsKey'") || !exec(db, "DELETE FROM files")) return false;
    // Prepared once and run again for each row. The path is the primary key, so a path given twice
    // fails its step, and with it the whole save.
    Statement insert(db, "INSERT INTO files (path, mtime, bucket) VALUES (?,?,?)");
    if (!insert.ok()) return false;
    for (const auto& entry : entries) {
        if (!bindText(insert.get(), 1, entry.path) || sqlite3_bind_double(insert.get(), 2, entry.mtime) != SQLITE_OK ||
            !bindText(insert.get(), 3, entry.bucket) || sqlite3_step(insert.get()) != SQLITE_DONE)
            return false;
        // A statement that has been stepped must be reset before new values can be bound to it.
        // The old bindings survive the reset, but all three are overwritten for the next row.
        if (sqlite3_reset(insert.get()) != SQLITE_OK) return false;
    }
    Statement meta(db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('rootsKey', ?)");
    return meta.ok() && bindText(meta.get(), 1, rootsKey) && sqlite3_step(meta.get()) == SQLITE_DONE;
}

}  // namespace

std::filesystem::path CatalogStore::defaultPath() {
    return platform::Paths::applicationSupport() / "Plumbrook" / "catalog.sqlite";
}

// The first caller creates the store and so opens the database; the language lets only one thread
// run that initialization.
CatalogStore& CatalogStore::shared() {
    static platform::detail::NoDestructor<CatalogStore> instance(defaultPath());
    return *instance;
}

// A failed open leaves db_ null, the state that load(), save() and isOpen() test. The folder is
// created first because SQLite creates a missing database file but not the folder it lies in.
CatalogStore::CatalogStore(const std::filesystem::path& file) {
    std::error_code ignored;  // the open below reports any problem
    std::filesystem::create_directories(file.parent_path(), ignored);
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and that handle has to be
        // closed too. Closing a null one does nothing.
        sqlite3_close(db_);
        db_ = nullptr;
        BufferedLogger::shared().log("⚠️ CatalogStore: cannot open " + file.string());
        return;
    }
    // Set before the first statement, so that the switch to WAL and the table creation below
    // already wait for another connection's lock.
    sqlite3_busy_timeout(db_, busyTimeoutMilliseconds);
    // With a write-ahead log, readers and a writer on other connections do not block each other.
    // Together with synchronous=NORMAL a power loss may undo the latest commits but does not
    // corrupt the database.
    exec(db_, "PRAGMA journal_mode=WAL");
    exec(db_, "PRAGMA synchronous=NORMAL");
    // Tables that exist keep their rows. Should a table be missing after this, preparing a
    // statement on it fails, so load() gives nothing and save() returns false.
    exec(db_,
         "CREATE TABLE IF NOT EXISTS files (\n"
         "    path   TEXT PRIMARY KEY,\n"
         "    mtime  REAL NOT NULL,\n"
         "    bucket TEXT NOT NULL\n"
         ")");
    exec(db_, "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
}

CatalogStore::~CatalogStore() { sqlite3_close(db_); }

// A matching key without rows gives an empty vector, which differs from nothing: no connection,
// another key or a failed read.
std::optional<std::vector<CatalogStore::Entry>> CatalogStore::load(const std::string& rootsKey) {
    if (!db_) return std::nullopt;
    // One read transaction, so that the key and the rows come from the same commit.
    exec(db_, "BEGIN");
    // Declared ahead of the two statements, so it is destroyed after them: both are finalized
    // before the COMMIT, on every return below.
    struct EndRead {
        sqlite3* db;
        ~EndRead() { exec(db, "COMMIT"); }
    } endRead{db_};
    Statement key(db_, "SELECT value FROM meta WHERE key='rootsKey'");
    if (!key.ok() || sqlite3_step(key.get()) != SQLITE_ROW || sqlite3_column_type(key.get(), 0) == SQLITE_NULL ||
        columnText(key.get(), 0) != rootsKey)
        return std::nullopt;
    Statement rows(db_, "SELECT path, mtime, bucket FROM files");
    if (!rows.ok()) return std::nullopt;
    std::vector<Entry> entries;
    int result;
    while ((result = sqlite3_step(rows.get())) == SQLITE_ROW) {
        // SQLite lets a TEXT PRIMARY KEY column hold NULL, so NOT NULL on the other columns does
        // not rule out a row without a path.
        if (sqlite3_column_type(rows.get(), 0) == SQLITE_NULL || sqlite3_column_type(rows.get(), 2) == SQLITE_NULL)
            continue;
        entries.push_back({columnText(rows.get(), 0), sqlite3_column_double(rows.get(), 1), columnText(rows.get(), 2)});
    }
    if (result != SQLITE_DONE) return std::nullopt;  // a read that broke off is no catalogue
    return entries;
}

bool CatalogStore::save(const std::string& rootsKey, const std::vector<Entry>& entries) {
    if (!db_) return false;
    // IMMEDIATE takes the write lock at once. Any wait for another writer happens here, before a
    // row is deleted, rather than in the middle of the transaction.
    if (!exec(db_, "BEGIN IMMEDIATE")) {
        BufferedLogger::shared().log(std::string("⚠️ CatalogStore: save failed: ") + sqlite3_errmsg(db_));
        return false;
    }
    if (!writeRows(db_, rootsKey, entries) || !exec(db_, "COMMIT")) {
        // Copied before the ROLLBACK, because the next call on the connection replaces the error
        // text.
        const std::string message = sqlite3_errmsg(db_);
        if (!exec(db_, "ROLLBACK")) exec(db_, "DELETE FROM meta WHERE key='rootsKey'");  // never rows under a stale key
        BufferedLogger::shared().log("⚠️ CatalogStore: save failed: " + message);
        return false;
    }
    // The pages written stay in the connection's cache until the next save, minutes away.
    sqlite3_db_release_memory(db_);
    BufferedLogger::shared().log("💾 CatalogStore: saved " + std::to_string(entries.size()) + " files");
    return true;
}

}  // namespace vt
