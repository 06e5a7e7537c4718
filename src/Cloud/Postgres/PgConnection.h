// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

namespace vt::cloud::postgres {

class PgConnection;

// One parameterised statement. Values only ever enter SQL as parameters; "?" and "?N" in
// the text become PostgreSQL's "$n". The statement runs at the first step() or run().
class PgStatement {
public:
    PgStatement(PgConnection& connection, std::string_view sql);
    ~PgStatement();
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

    PgStatement& bind(int index, std::int64_t value);
    PgStatement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    PgStatement& bind(int index, double value);
    PgStatement& bind(int index, std::string_view text);
    PgStatement& bindBinary(int index, const void* data, std::size_t size);
    PgStatement& bindNull(int index);
    // Columns come back as raw bytes instead of text (for bytea).
    PgStatement& binaryResults();

    // True while a row is available; false at the end or on an error (see failed()).
    bool step();
    // Runs the statement; false on an error.
    bool run();
    // Runs again with new parameters.
    void reset();

    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;
    bool failed() const { return failed_; }
    // Rows changed by an INSERT, UPDATE or DELETE.
    std::int64_t affectedRows() const;

private:
    friend class PgConnection;
    bool execute();
    // Runs as it stands, inside whatever transaction the connection is in.
    bool executeHere();
    PgConnection& connection_;
    std::string sql_;
    struct Param {
        std::optional<std::string> value;
        bool binary = false;
    };
    std::vector<Param> params_;
    bool binaryResults_ = false;
    pg_result* result_ = nullptr;
    int row_ = -1;
    bool executed_ = false;
    bool failed_ = false;
};

// A libpq connection. Errors keep the server's message and SQLSTATE, never the connection
// parameters (which may carry secrets).
class PgConnection {
public:
    // `connection` is a libpq connection string or URI; a non-empty `user` names the role.
    // Passwords come from libpq's own sources (~/.pgpass, the service file), never from us.
    static Result<std::unique_ptr<PgConnection>> open(const std::string& connection, const std::string& user);
    // A connection that is not there: every statement fails with `why` (and SQLSTATE `state`),
    // and beginning a transaction does not try again. For a pool with no connection to lend.
    static std::unique_ptr<PgConnection> unavailable(std::string why, std::string state);
    // True when the connection string names a password (or cannot be read at all).
    static bool carriesPassword(const std::string& connection);
    ~PgConnection();

    PgStatement prepare(std::string_view sql) { return PgStatement(*this, sql); }
    // A statement without parameters (transaction control, LISTEN).
    Status exec(std::string_view sql);
    // Starts a transaction, connecting again first when the link to the server broke.
    Status begin(std::string_view sql = "BEGIN");
    // Connects again when the link broke. Only between transactions: one the link took with it
    // must fail, not go on in a new session.
    void reconnectIfBroken() {
        if (broken()) reconnect();
    }

    // COMMIT; an error when the server rolled back instead.
    Status commit();
    bool inTransaction() const;
    // Inside a transaction that a failed statement ended: nothing it reads from now on counts.
    bool transactionFailed() const;
    bool broken() const;
    // SQL without parameters that runs again whenever the link is made anew (session settings).
    void setSessionSetup(std::string sql) { sessionSetup_ = std::move(sql); }
    const std::string& sessionSetup() const { return sessionSetup_; }
    // Every transaction begun from now on names this user to the store first
    // (set_config('vantrel.user', …, true)), and a statement outside a transaction runs in one
    // of its own that does; empty names nobody. The store's rules read the user from there.
    void nameUser(std::string userRecord) { namedUser_ = std::move(userRecord); }
    const std::string& namedUser() const { return namedUser_; }
    // SQLSTATE of the last failed statement ("" when it failed without one).
    const std::string& lastState() const { return lastState_; }
    const std::string& lastError() const { return lastError_; }
    // The server's one-line message of the last failure, for the user to read.
    const std::string& lastMessage() const { return lastMessage_; }
    pg_conn* raw() { return conn_; }

    // A quoted identifier ("…" with doubled quotes) for the few names SQL cannot take as
    // parameters: schema and channel names made from fixed words.
    static std::string quoteIdentifier(const std::string& name);

private:
    friend class PgStatement;
    explicit PgConnection(pg_conn* conn) : conn_(conn) {}
    void noteResult(pg_result* result);
    // Tells the store whom the transaction just begun works for; false (rolled back) on failure.
    bool nameUserOfTransaction();
    // The failure of a connection that is not there.
    void noteUnavailable();
    void reconnect();
    // The server-side name of the statement prepared for this text; empty when it cannot be.
    std::string preparedName(const std::string& sql, int parameterCount);
    std::string sessionSetup_;
    std::string namedUser_;
    // Why a connection that is not there fails (conn_ is null).
    std::string unavailableWhy_;
    std::string unavailableState_;
    // Statements are parsed and planned once per connection.
    std::unordered_map<std::string, std::string> prepared_;
    pg_conn* conn_;
    std::string lastState_;
    std::string lastError_;
    std::string lastMessage_;
};

// Rolled back unless committed.
class PgTransaction {
public:
    explicit PgTransaction(PgConnection& db, std::string_view begin = "BEGIN") : db_(db) { began_ = static_cast<bool>(db_.begin(begin)); }
    ~PgTransaction() {
        if (began_ && !done_) (void)db_.exec("ROLLBACK");
    }
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    bool began() const { return began_; }
    Status commit() {
        done_ = true;
        Status committed = db_.commit();
        // The server ends a transaction whose COMMIT fails; one still open (a lost answer) is
        // rolled back here rather than left to the next statement.
        if (!committed && db_.inTransaction()) (void)db_.exec("ROLLBACK");
        return committed;
    }

private:
    PgConnection& db_;
    bool began_ = false;
    bool done_ = false;
};

// Inside a transaction: undoes what follows, errors included, unless released.
class PgSavepoint {
public:
    explicit PgSavepoint(PgConnection& db);
    ~PgSavepoint();
    PgSavepoint(const PgSavepoint&) = delete;
    PgSavepoint& operator=(const PgSavepoint&) = delete;
    void release();

private:
    PgConnection& db_;
    bool active_ = false;
};

}  // namespace vt::cloud::postgres
