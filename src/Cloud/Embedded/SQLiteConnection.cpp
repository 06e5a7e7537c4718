// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Embedded/SQLiteConnection.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace vt::cloud::embedded {

namespace {
// Other processes hold the write lock for one batch at a time; wait well past that.
constexpr int busyTimeoutMilliseconds = 10000;
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        stmt_ = nullptr;
        failed_ = true;
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
}
Statement& Statement::bind(int index, double value) {
    if (stmt_) sqlite3_bind_double(stmt_, index, value);
    return *this;
}
Statement& Statement::bind(int index, std::string_view text) {
    if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}
Statement& Statement::bindNull(int index) {
    if (stmt_) sqlite3_bind_null(stmt_, index);
    return *this;
}

bool Statement::step() {
    if (!stmt_) return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) failed_ = true;
    return false;
}

bool Statement::run() {
    while (step()) {
    }
    return !failed_;
}

void Statement::reset() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    failed_ = false;
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }
std::string Statement::text(int column) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}
bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Result<std::unique_ptr<SQLiteConnection>> SQLiteConnection::open(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close(db);
        return Error{rc, message};
    }
    sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
    std::unique_ptr<SQLiteConnection> connection(new SQLiteConnection(db));
    // WAL lets readers of other processes go on while one writes; FULL sync makes a
    // committed batch survive a crash of the machine, not only of the process. Switching a
    // fresh store to WAL answers "busy" at once, without the busy handler, while another
    // process opens it too: that switch is tried again for as long as the handler would wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMilliseconds);
    for (;;) {
        auto switched = connection->exec("PRAGMA journal_mode=WAL;");
        if (switched) break;
        if ((switched.error().code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            return switched.error();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (auto s = connection->exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"); !s) return s.error();
    return connection;
}

SQLiteConnection::~SQLiteConnection() { sqlite3_close(db_); }

Status SQLiteConnection::exec(std::string_view sql) {
    char* message = nullptr;
    std::string text(sql);
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        Error error{rc, message ? message : "sqlite error"};
        sqlite3_free(message);
        return error;
    }
    return {};
}

std::string SQLiteConnection::lastError() const { return sqlite3_errmsg(db_); }
std::int64_t SQLiteConnection::changes() const { return sqlite3_changes64(db_); }

WriteTransaction::WriteTransaction(SQLiteConnection& db) : db_(db) {
    began_ = static_cast<bool>(db_.exec("BEGIN IMMEDIATE"));
}

WriteTransaction::~WriteTransaction() {
    if (began_ && !done_) (void)db_.exec("ROLLBACK");
}

Status WriteTransaction::commit() {
    done_ = true;
    Status committed = db_.exec("COMMIT");
    // A COMMIT that fails (a busy database, a deferred constraint) leaves the transaction open:
    // end it, so that nothing of it is kept and the next statement is not part of it.
    if (!committed) (void)db_.exec("ROLLBACK");
    return committed;
}

}  // namespace vt::cloud::embedded
