// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Core/ConnectionPool.h"
#include "Cloud/Core/DirectoryEntry.h"
#include "Cloud/Values/Environment.h"
#include "Platform/Dispatch/Clock.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <cstdint>
#include <string>

namespace vt::cloud::postgres {

class PgConnection;
class PgChangeListener;
class PostgresBackend;

// The store server's link to PostgreSQL for one environment. It logs in as the server's own
// role only (a member of vantrel_server, never one that passes the row rules) and keeps one pool
// of connections for all of its users: each request of a user's back end borrows one, names the
// user at the start of each of its transactions, and gives it back. The server bounds every
// transaction of its sessions (statement, lock wait, idle time). One listener hears every change
// to the environment and tells the back ends of the user whose store changed, so that several
// servers may share one database.
class PostgresStore : public std::enable_shared_from_this<PostgresStore> {
public:
    struct Options {
        // A libpq connection string or URI, without a password (libpq reads ~/.pgpass or the
        // service file for one).
        std::string connection;
        // The role to log in as; empty means the one the connection string or libpq picks.
        std::string role;
        Environment environment = Environment::development;
        // Reads "now" for dates; the process clock when null.
        platform::Clock* clock = nullptr;
        // Each statement of the server's, each wait for a lock, and each pause inside a
        // transaction ends the transaction past these.
        std::chrono::milliseconds statementTimeout{60000};
        std::chrono::milliseconds lockTimeout{10000};
        std::chrono::milliseconds idleInTransactionTimeout{15000};
        // The store's own bounds by name (blob_bytes_per_user, record_bytes, …: those of the
        // server's configuration that the store's functions keep), set in each of its sessions
        // as vantrel.limit_<name>; one not given is the default the functions name.
        std::map<std::string, double> limits{};
        // Connections lent at once, and how long a request waits for one when all are out.
        std::size_t connections = 32;
        std::chrono::milliseconds connectionWait{10000};
    };
    static constexpr int schemaVersion = 11;

    // Refuses a role that is not the server's, or one that passes the row rules (a superuser,
    // BYPASSRLS), and a store not at schemaVersion (`vantrel-store upgrade` brings it there).
    static CloudResult<std::shared_ptr<PostgresStore>> open(Options options);
    ~PostgresStore();

    // "vantrel_development" or "vantrel_production".
    static std::string schemaName(Environment environment);

    // The back end of one of the server's users (notAuthenticated for a name the store does not
    // know). `entry` is what his settings claim for the directory; empty keeps what it knows.
    CloudResult<std::shared_ptr<PostgresBackend>> backendFor(const std::string& userName, const DirectoryEntry& entry = {});

    // Other bounds for the transactions from now on: each connection takes them when it is next
    // lent. Names other than lower-case words are left out.
    void setLimits(std::map<std::string, double> limits);

    using Pool = ConnectionPool<PgConnection>;
    // A connection of the pool that names nobody; one that is not there when the server cannot
    // be reached or all are lent for longer than the wait (its statements fail and say why).
    Pool::Lease borrow();
    const Options& options() const { return options_; }
    double now() const;

    // What the user's blobs take against his quota, kept and under way; nothing when the store
    // cannot tell.
    std::optional<std::uint64_t> blobBytesHeld(const std::string& userName);
    // A readable local copy of a stored blob, for a download the server authorised with its
    // ticket. The store checks again that the user may read a record holding the blob
    // (permissionFailure when not, unknownItem when it has no such blob).
    CloudResult<Asset> openBlob(const std::string& userName, const std::string& contentHash, std::uint64_t size);

    // Removes blobs unused for an hour; marks newly unused ones. At most once a minute unless
    // `now` (a writer that let blobs go calls it without).
    void sweepUnusedAssets(PgConnection& db, bool now);

    // Calls `onChange` after a change to the user's store (or one that may be anyone's), and
    // `onAvailability` when the link to the server breaks and comes back, until the returned
    // handle goes; once it has gone, neither is called any more.
    std::shared_ptr<void> watch(const std::string& userRecord, std::function<void()> onChange,
                                std::function<void(bool)> onAvailability);

private:
    struct Watcher;
    explicit PostgresStore(Options options);
    std::unique_ptr<PgConnection> connect() const;
    // What each session runs first: the schema, the bounds of each transaction and the store's.
    static std::string setupFor(const Options& options);
    std::string sessionSetup() const;
    void changed(const std::optional<std::string>& who);
    void availability(bool available);

    Options options_;
    // Guards options_.limits and setup_, which setLimits changes.
    mutable std::mutex limitsMutex_;
    std::string setup_;
    // Why the last connection could not be made.
    mutable std::mutex connectMutex_;
    mutable std::string connectFailure_;
    Pool pool_;
    std::mutex mutex_;
    std::multimap<std::string, std::weak_ptr<Watcher>> watchers_;
    std::unique_ptr<PgChangeListener> listener_;
    std::chrono::steady_clock::time_point lastSweep_{};
};

}  // namespace vt::cloud::postgres
