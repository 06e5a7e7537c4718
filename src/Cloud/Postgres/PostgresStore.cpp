// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Postgres/PostgresStore.h"

#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Core/SharedStatements.h"
#include "Cloud/Postgres/LargeObjectAssets.h"
#include "Cloud/Postgres/PgChangeListener.h"
#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresBackend.h"
#include "Cloud/Values/PhoneNumber.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace vt::cloud::postgres {

namespace {

// What a lent connection says when there is none to lend: the server's own word for "too many
// connections", which the back end reads as a busy service.
constexpr const char* noConnectionState = "53300";

std::string milliseconds(std::chrono::milliseconds value) { return std::to_string(value.count()) + "ms"; }

}  // namespace

// One watch: its calls and its end take turns, so that a call never comes after the end.
struct PostgresStore::Watcher {
    std::recursive_mutex mutex;
    // Set false once, under the mutex; the store also reads it without the mutex to prune ended watches.
    std::atomic<bool> active = true;
    std::function<void()> onChange;
    std::function<void(bool)> onAvailability;
};

std::string PostgresStore::schemaName(Environment environment) {
    return environment == Environment::production ? "vantrel_production" : "vantrel_development";
}

PostgresStore::PostgresStore(Options options)
    : options_(std::move(options)),
      setup_(setupFor(options_)),
      pool_([this] { return connect(); }, options_.connections) {}

PostgresStore::~PostgresStore() = default;

std::string PostgresStore::setupFor(const Options& options) {
    // The schema name is one of two fixed words, and the bounds are numbers: no outside text.
    std::string setup = "SET search_path TO " + PgConnection::quoteIdentifier(schemaName(options.environment)) +
                        "; SET statement_timeout = '" + milliseconds(options.statementTimeout) + "'" +
                        "; SET lock_timeout = '" + milliseconds(options.lockTimeout) + "'" +
                        "; SET idle_in_transaction_session_timeout = '" + milliseconds(options.idleInTransactionTimeout) + "'";
    for (const auto& [name, value] : options.limits) {
        // A bound's name becomes part of the setting's name, so it is a plain word or nothing.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
            continue;
        char number[32];
        std::snprintf(number, sizeof number, "%.17g", value);
        setup += "; SET vantrel.limit_" + name + " = '" + number + "'";
    }
    return setup;
}

std::string PostgresStore::sessionSetup() const {
    std::lock_guard lock(limitsMutex_);
    return setup_;
}

void PostgresStore::setLimits(std::map<std::string, double> limits) {
    std::lock_guard lock(limitsMutex_);
    options_.limits = std::move(limits);
    setup_ = setupFor(options_);
}

std::unique_ptr<PgConnection> PostgresStore::connect() const {
    auto db = PgConnection::open(options_.connection, options_.role);
    if (!db) {
        std::lock_guard lock(connectMutex_);
        connectFailure_ = "the cloud server cannot be reached: " + db.error().message;
        return nullptr;
    }
    const std::string setup = sessionSetup();
    (*db)->setSessionSetup(setup);
    (void)(*db)->exec(setup);
    return std::move(*db);
}

PostgresStore::Pool::Lease PostgresStore::borrow() {
    {
        std::lock_guard lock(connectMutex_);
        connectFailure_.clear();
    }
    auto lease = pool_.borrow(options_.connectionWait);
    if (lease) {
        // A connection made before the bounds changed takes the new ones first.
        if (std::string setup = sessionSetup(); lease->sessionSetup() != setup) {
            (void)lease->exec(setup);
            lease->setSessionSetup(std::move(setup));
        }
        return lease;
    }
    // Not the pool's: it is not given back, and fails every statement with the reason.
    std::lock_guard lock(connectMutex_);
    if (!connectFailure_.empty()) return Pool::Lease(nullptr, PgConnection::unavailable(connectFailure_, "08001"));
    return Pool::Lease(nullptr, PgConnection::unavailable("the cloud server is busy: every connection to its database is in use",
                                                          noConnectionState));
}

CloudResult<std::shared_ptr<PostgresStore>> PostgresStore::open(Options options) {
    // A password kept in the settings would sit there in the clear.
    if (PgConnection::carriesPassword(options.connection))
        return CloudError(ErrorCode::notAuthenticated, "the database connection must not carry a password: keep it in ~/.pgpass or a service file");
    std::shared_ptr<PostgresStore> store(new PostgresStore(std::move(options)));
    auto db = store->borrow();
    auto version = db->prepare("SELECT version FROM schema_version");
    const bool read = version.step();
    if (!read && db->broken()) return CloudError(ErrorCode::networkUnavailable, db->lastError());
    if (!read || version.integer(0) != schemaVersion)
        return CloudError(ErrorCode::serviceUnavailable, "the cloud schema " + schemaName(store->options_.environment) +
                                                             " is not at version " + std::to_string(schemaVersion) +
                                                             ": run vantrel-store upgrade on it");
    // The row rules are the second wall behind the server's checks: a role that passes them, or
    // that is not the server's, would name users in vain.
    auto role = db->prepare("SELECT r.rolsuper OR r.rolbypassrls, pg_has_role(r.oid, 'vantrel_server', 'MEMBER') "
                            "FROM pg_roles r WHERE r.rolname = session_user");
    if (!role.step()) return CloudError(ErrorCode::serviceUnavailable, db->lastError());
    if (role.text(0) == "t")
        return CloudError(ErrorCode::permissionFailure, "the store server must not log in as a superuser or a role that bypasses "
                                                        "row-level security: give it a role of its own in vantrel_server");
    if (role.text(1) != "t")
        return CloudError(ErrorCode::permissionFailure, "the store server's role is not a member of vantrel_server");
    return store;
}

double PostgresStore::now() const {
    platform::Clock& clock = options_.clock ? *options_.clock : platform::Clock::current();
    return FieldCodec::secondsOf(clock.now());
}

CloudResult<std::shared_ptr<PostgresBackend>> PostgresStore::backendFor(const std::string& userName, const DirectoryEntry& entry) {
    std::string me;
    {
        auto db = borrow();
        auto known = db->prepare("SELECT record_name FROM server_users WHERE name = ?");
        known.bind(1, userName);
        if (!known.step()) {
            if (known.failed()) return CloudError(db->broken() ? ErrorCode::networkFailure : ErrorCode::serviceUnavailable, db->lastError());
            return CloudError(ErrorCode::notAuthenticated, "the store has no user " + userName);
        }
        me = known.text(0);
    }
    std::shared_ptr<PostgresBackend> backend(new PostgresBackend(shared_from_this(), me));
    if (auto entered = backend->enter(userName, entry)) return *entered;
    return backend;
}

namespace {

// While it lives, the connection's transactions name the user (by his record name); then nobody,
// as the pool lends them.
class NamedUser {
public:
    NamedUser(PgConnection& db, std::string userRecord) : db_(db) { db_.nameUser(std::move(userRecord)); }
    ~NamedUser() { db_.nameUser({}); }
    NamedUser(const NamedUser&) = delete;
    NamedUser& operator=(const NamedUser&) = delete;

private:
    PgConnection& db_;
};

// The record name of one of the server's users; nothing when the store does not know him.
std::optional<std::string> userRecordOf(PgConnection& db, const std::string& userName) {
    auto known = db.prepare("SELECT record_name FROM server_users WHERE name = ?");
    known.bind(1, userName);
    if (!known.step()) return std::nullopt;
    return known.text(0);
}

}  // namespace

std::optional<std::uint64_t> PostgresStore::blobBytesHeld(const std::string& userName) {
    auto db = borrow();
    auto me = userRecordOf(*db, userName);
    if (!me) return std::nullopt;
    NamedUser named(*db, *me);
    auto held = db->prepare("SELECT vt_blob_bytes_held()");
    if (!held.step()) return std::nullopt;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(held.integer(0), 0));
}

CloudResult<Asset> PostgresStore::openBlob(const std::string& userName, const std::string& contentHash, std::uint64_t size) {
    auto db = borrow();
    auto me = userRecordOf(*db, userName);
    if (!me) {
        if (db->broken()) return CloudError(ErrorCode::networkFailure, db->lastError());
        return CloudError(ErrorCode::notAuthenticated, "the store has no user " + userName);
    }
    // The ticket is the server's word; the row rules are the store's own, for the named user.
    NamedUser named(*db, *me);
    PgTransaction read(*db, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (!read.began()) return CloudError(db->broken() ? ErrorCode::networkFailure : ErrorCode::serviceUnavailable, db->lastError());
    auto blob = LargeObjectAssets(*db).fetch(contentHash, size);
    if (blob) return *blob;
    if (db->broken()) return CloudError(ErrorCode::networkFailure, db->lastError());
    if (blob.error().code == EACCES) return CloudError(ErrorCode::permissionFailure, "no record you may read holds this asset");
    return CloudError(ErrorCode::unknownItem, "no such asset: " + blob.error().message);
}

void PostgresStore::sweepUnusedAssets(PgConnection& db, bool now) {
    {
        std::lock_guard lock(mutex_);
        // The sweep scans every blob, so busy writers run it at most once a minute.
        if (!now && std::chrono::steady_clock::now() - lastSweep_ < std::chrono::minutes(1)) return;
        lastSweep_ = std::chrono::steady_clock::now();
    }
    auto sweep = db.prepare("SELECT vt_sweep_assets(?)");
    sweep.bind(1, PostgresBackend::unusedBlobLifetimeSeconds).run();
}

std::shared_ptr<void> PostgresStore::watch(const std::string& userRecord, std::function<void()> onChange,
                                           std::function<void(bool)> onAvailability) {
    auto watcher = std::make_shared<Watcher>();
    watcher->onChange = std::move(onChange);
    watcher->onAvailability = std::move(onAvailability);
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        watchers_.emplace(userRecord, watcher);
        if (!listener_) {
            first = true;
            listener_ = std::make_unique<PgChangeListener>(options_.connection, options_.role, options_.environment,
                                                           schemaName(options_.environment) + "_changes");
        }
    }
    if (first) {
        // The listener lives no longer than the store, whose destructor waits for its thread.
        listener_->setAvailabilityHandler([this](bool available) { availability(available); });
        listener_->setChangeHandler([this](const std::optional<std::string>& who) { changed(who); });
    }
    // The handle ends the watch; a call under way finishes first.
    return std::shared_ptr<void>(nullptr, [watcher](void*) {
        std::lock_guard end(watcher->mutex);
        watcher->active = false;
        watcher->onChange = nullptr;
        watcher->onAvailability = nullptr;
    });
}

void PostgresStore::changed(const std::optional<std::string>& who) {
    std::vector<std::shared_ptr<Watcher>> told;
    {
        std::lock_guard lock(mutex_);
        for (auto it = watchers_.begin(); it != watchers_.end();) {
            auto watcher = it->second.lock();
            if (!watcher || !watcher->active) {
                it = watchers_.erase(it);
                continue;
            }
            if (!who || it->first == *who) told.push_back(std::move(watcher));
            ++it;
        }
    }
    for (const auto& watcher : told) {
        std::lock_guard call(watcher->mutex);
        if (watcher->active && watcher->onChange) watcher->onChange();
    }
}

void PostgresStore::availability(bool available) {
    std::vector<std::shared_ptr<Watcher>> told;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [user, weak] : watchers_)
            if (auto watcher = weak.lock()) told.push_back(std::move(watcher));
    }
    for (const auto& watcher : told) {
        std::lock_guard call(watcher->mutex);
        if (watcher->active && watcher->onAvailability) watcher->onAvailability(available);
    }
}

}  // namespace vt::cloud::postgres
