// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Postgres/PostgresBackend.h"

#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Core/QueryPager.h"
#include "Cloud/Core/RecordSave.h"
#include "Cloud/Core/StoreTokens.h"
#include "Cloud/Core/StoredRecord.h"
#include "Cloud/Core/ZoneChangeList.h"
#include "Cloud/Postgres/LargeObjectAssets.h"
#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresStore.h"
#include "Cloud/Values/PhoneNumber.h"

#include <algorithm>
#include <deque>
#include <set>

namespace vt::cloud::postgres {

namespace {

// Every read of a call sees one state of the store.
constexpr const char* readOnlySnapshot = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
// What the store raises when a user's quota is used up, and when one item is over its bound.
constexpr const char* quotaState = "VT025";
constexpr const char* itemBoundState = "54000";
// What the user directory raises past a user's look-ups, and for an address or number that users
// claim but nobody has had verified.
constexpr const char* lookupBoundState = "VT007";
constexpr const char* unverifiedState = "VT033";

}  // namespace

std::string PostgresBackend::schemaName(Environment environment) { return PostgresStore::schemaName(environment); }

PostgresBackend::PostgresBackend(std::shared_ptr<PostgresStore> store, std::string me)
    : StoreBackend(std::move(me)), store_(std::move(store)) {}

PostgresBackend::~PostgresBackend() = default;

// A connection of the pool for one request, named for this user; given back with no
// transaction open and nobody named.
struct PostgresBackend::Lent final : RequestResources {
    explicit Lent(PostgresBackend& backend) : b(backend), lease(backend.store_->borrow()) {
        lease->nameUser(b.me_);
        b.db_ = &*lease;
        b.zones_ = std::make_unique<StatementZoneStorage<PgConnection>>(
            *b.db_, "SELECT permission FROM share_participants WHERE zone = ? AND member = ? AND acceptance = 2");
        b.assets_ = std::make_unique<LargeObjectAssets>(*b.db_);
    }
    ~Lent() override {
        b.assets_.reset();
        b.zones_.reset();
        b.db_ = nullptr;
        if (lease->inTransaction()) (void)lease->exec("ROLLBACK");
        lease->nameUser({});
        if (lease->inTransaction() || lease->broken()) lease.discard();
    }
    PostgresBackend& b;
    PostgresStore::Pool::Lease lease;
};

std::unique_ptr<StoreBackend::RequestResources> PostgresBackend::requestResources() {
    // A request inside a request works on the connection it has.
    if (db_) return nullptr;
    return std::make_unique<Lent>(*this);
}

std::optional<CloudError> PostgresBackend::enter(const std::string& userName, const DirectoryEntry& entry) {
    Request held(*this);
    PgTransaction tx(*db_);
    if (!tx.began()) return serverError();
    SharedStatements::enterUser(*db_, me_, userName);
    // What the settings claim; an address or number finds the user once the administrator verified it.
    auto directory = db_->prepare("SELECT vt_enter_directory(?, ?, ?, ?)");
    if (entry.empty()) directory.bindNull(1).bindNull(2).bindNull(3).bindNull(4);
    else directory.bind(1, entry.emailAddress).bind(2, entry.givenName()).bind(3, entry.familyName()).bind(4, normalizedPhoneNumber(entry.phoneNumber));
    directory.run();
    if (auto s = tx.commit(); !s) return serverError();
    return std::nullopt;
}

CloudError PostgresBackend::serverError() const {
    const std::string& state = db_->lastState();
    std::string text = db_->lastError();
    // A pool with every connection lent: the server is busy for now.
    if (state == "53300") return CloudError(ErrorCode::serviceUnavailable, text);
    if (db_->broken()) return CloudError(ErrorCode::networkFailure, "the connection to the cloud server broke: " + text);
    if (state == "42501") return CloudError(ErrorCode::permissionFailure, text);
    // The server's own sentence is what the user reads about a bound.
    if (state == quotaState) return CloudError(ErrorCode::quotaExceeded, db_->lastMessage());
    if (state == itemBoundState) return CloudError(ErrorCode::limitExceeded, db_->lastMessage());
    if (state == lookupBoundState) return CloudError(ErrorCode::requestRateLimited, db_->lastMessage());
    if (state == unverifiedState) return CloudError(ErrorCode::participantMayNeedVerification, db_->lastMessage());
    // A lock another writer holds, or a transaction the server's bounds ended: try again soon.
    if (state == "40001" || state == "40P01" || state == "55P03" || state == "57014" || state == "25P03")
        return CloudError(ErrorCode::zoneBusy, text);
    if (state.rfind("53", 0) == 0) return CloudError(ErrorCode::serviceUnavailable, text);
    return CloudError(ErrorCode::serviceUnavailable, text.empty() ? std::string("the cloud server failed") : text);
}

double PostgresBackend::now() const { return store_->now(); }

void PostgresBackend::setRemoteChangeHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(handlers_->mutex);
        handlers_->onChange = std::move(handler);
    }
    std::call_once(watched_, [this] {
        // The store calls these until the handle goes with this back end.
        std::weak_ptr<Handlers> handlers = handlers_;
        watching_ = store_->watch(
            me_,
            [handlers] {
                if (auto h = handlers.lock()) {
                    std::function<void()> call;
                    {
                        std::lock_guard lock(h->mutex);
                        call = h->onChange;
                    }
                    if (call) call();
                }
            },
            [handlers](bool available) {
                if (auto h = handlers.lock()) {
                    std::function<void(bool)> call;
                    {
                        std::lock_guard lock(h->mutex);
                        call = h->onAvailability;
                    }
                    if (call) call(available);
                }
            });
    });
}

void PostgresBackend::setAvailabilityHandler(std::function<void(bool)> handler) {
    std::function<void()> change;
    {
        std::lock_guard lock(handlers_->mutex);
        handlers_->onAvailability = std::move(handler);
        change = handlers_->onChange;
    }
    setRemoteChangeHandler(std::move(change));
}

CloudResult<StoredZone> PostgresBackend::resolveZone(DatabaseScope scope, const ZoneID& id, bool forWriting) {
    auto resolved = StoreRules::resolveZone(*zones_, names_, scope, id, forWriting);
    if (!resolved) {
        // A zone that a lost read did not find is not missing.
        if (auto lost = lostRead()) return *lost;
        return resolved;
    }
    StoredZone& row = *resolved;
    if (forWriting) {
        // The zone row stays locked until the writer commits, so two machines writing into
        // one zone never take the same sequence number; the server numbers each change.
        auto locked = db_->prepare("SELECT vt_lock_zone(?)");
        locked.bind(1, row.id);
        if (!locked.step() || locked.isNull(0))
            return locked.failed() ? serverError() : CloudError(ErrorCode::zoneNotFound, "zone " + id.zoneName + " does not exist");
        row.seq = locked.integer(0);
    }
    return resolved;
}

std::unique_ptr<StoreBackend::ReadSnapshot> PostgresBackend::readSnapshot() {
    struct Snapshot final : ReadSnapshot {
        explicit Snapshot(PgConnection& db) : read(db, readOnlySnapshot) {}
        PgTransaction read;
    };
    return std::make_unique<Snapshot>(*db_);
}

Result<Asset> PostgresBackend::fetchAsset(const std::string& hash, std::uint64_t size) { return assets_->fetch(hash, size); }

// The server ends a session that held the store up, or a statement of the read (a timeout, a
// cancel): the reads after that found nothing, which is no answer.
std::optional<CloudError> PostgresBackend::lostRead() {
    if (db_->broken() || db_->transactionFailed()) return serverError();
    return std::nullopt;
}

std::optional<StoredRecord> PostgresBackend::readRecord(const StoredZone& zone, const std::string& name) {
    // Through the server's function: a plain SELECT lists public records only to their creator.
    return SharedStatements::readRecord(
        *db_, "SELECT type, tag, fields, created, creator, modified, modifier FROM vt_fetch_record(?, ?)", zone, name);
}

void PostgresBackend::readZoneChanges(const StoredZone& zone, ZoneChangeList& list) { SharedStatements::readZoneChanges(*db_, zone, list); }

DatabaseChanges PostgresBackend::readDatabaseChanges(DatabaseScope scope, DatabaseChangeList& list) {
    return SharedStatements::readDatabaseChanges(*db_, scope, names_, list, participantColumn);
}

void PostgresBackend::noteZoneChanged(std::int64_t zone, bool deleted) {
    auto st = db_->prepare("SELECT vt_note_zone_changed(?, ?)");
    st.bind(1, zone).bind(2, deleted ? 1 : 0).run();
}

// ---- zones

// One request's zone writes, in one transaction.
struct PostgresBackend::ZoneWriter final : ZoneWrites {
    ZoneWriter(PostgresBackend& backend, DatabaseScope scope) : b(backend), scope(scope) {}

    std::optional<CloudError> begin() override {
        tx.emplace(*b.db_);
        if (tx->began()) return std::nullopt;
        return b.serverError();
    }
    std::optional<CloudError> commit() override {
        if (!tx->commit()) return b.serverError();
        tx.reset();
        if (removed) b.sweepNowAndThen();
        return std::nullopt;
    }
    bool create(const std::string& name) override {
        auto st = b.db_->prepare("INSERT INTO zones (scope, owner, name) VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
        st.bind(1, StoredNames::storedPrivate).bind(2, b.me_).bind(3, name).run();
        return st.affectedRows() > 0;
    }
    CloudResult<StoredZone> resolve(const ZoneID& id, bool forWriting) override { return b.resolveZone(scope, id, forWriting); }
    // The server records a deletion itself when the zone goes.
    void noteChanged(std::int64_t zone, bool deleted) override {
        if (!deleted) b.noteZoneChanged(zone, false);
    }
    void remove(const StoredZone& zone) override {
        removed = true;
        auto st = b.db_->prepare("SELECT vt_delete_zone(?)");
        st.bind(1, zone.id).run();
    }

    PostgresBackend& b;
    DatabaseScope scope;
    std::optional<PgTransaction> tx;
    bool removed = false;
};

std::unique_ptr<ZoneWrites> PostgresBackend::zoneWrites(DatabaseScope scope) { return std::make_unique<ZoneWriter>(*this, scope); }

CloudResult<std::vector<RecordZone>> PostgresBackend::fetchAllZones(DatabaseScope scope) {
    Request held(*this);
    auto zones = SharedStatements::readAllZones(*db_, scope, names_, participantColumn);
    if (!zones) return serverError();
    return *zones;
}

// ---- records

// One modify request's reads and writes, in one transaction. Each zone's row stays locked from
// its look-up to the commit, so the numbers the server gives its changes come in commit order.
struct PostgresBackend::RecordWriter final : RecordWrites {
    RecordWriter(PostgresBackend& backend, DatabaseScope scope) : b(backend), scope(scope) {}

    CloudResult<Asset> upload(const std::filesystem::path& file) override {
        // Before the request's transaction, a link the server broke since the last request is
        // made again, as the transaction's begin would.
        if (!tx) b.db_->reconnectIfBroken();
        auto blob = b.assets_->put(file);
        if (!blob) {
            // A refusal by the server says why; anything else is the local file's failure.
            const bool refused = blob.error().message == b.db_->lastError();
            return b.db_->broken() || refused ? b.serverError() : CloudError(ErrorCode::assetFileNotFound, blob.error().message);
        }
        return Asset::stored(blob->hash, blob->size);
    }
    std::optional<CloudError> begin() override {
        tx.emplace(*b.db_);
        if (tx->began()) return std::nullopt;
        return b.serverError();
    }
    double now() override { return b.now(); }
    CloudResult<StoredZone> zone(const ZoneID& id) override { return b.resolveZone(scope, id, true); }
    std::optional<RecordSave::Existing> stored(const StoredZone& zone, const std::string& name) override {
        // Through the server's function: a plain SELECT lists public records only to their creator.
        return SharedStatements::existing(*b.db_, "SELECT tag, fields, created, creator FROM vt_fetch_record(?, ?)", zone.id, name);
    }
    CloudResult<Record> load(const StoredZone& zone, const RecordID& id) override {
        return b.loadRecord(zone, id.recordName, std::nullopt);
    }
    bool listable(const StoredZone& zone, Asset& asset) override { return b.assets_->known(asset.contentHash(), zone.id); }
    void write(const StoredZone& zone, const RecordID& id, const std::string& type, const RecordSave& save, const std::string& tag,
               double stamp, std::int64_t) override {
        // The server numbers the change itself.
        SharedStatements::writeRecord(*b.db_, zone.id, id.recordName, type, save, tag, stamp, b.me_, std::nullopt);
        // The blobs are listed before the old rows go: a blob the zone lists already may be
        // listed again by a writer who never uploaded it himself.
        std::set<std::string> hashes;
        SharedStatements::indexFields(*b.db_, zone.id, id, zone.owner, save.fields, [&](const Asset& a) { hashes.insert(a.contentHash()); });
        if (!save.exists) return;
        assetsReleased = true;
        std::vector<std::string> stale;
        auto listed = b.db_->prepare("SELECT hash FROM record_assets WHERE zone = ? AND name = ?");
        listed.bind(1, zone.id).bind(2, id.recordName);
        while (listed.step())
            if (!hashes.count(listed.text(0))) stale.push_back(listed.text(0));
        for (const auto& hash : stale) {
            auto drop = b.db_->prepare("SELECT vt_unlist_asset(?, ?, ?)");
            drop.bind(1, zone.id).bind(2, id.recordName).bind(3, hash).run();
        }
    }
    std::int64_t remove(const StoredZone& zone, const std::string& name) override {
        assetsReleased = true;
        // The server deletes a record only together with its tombstone, which it numbers.
        return SharedStatements::deleteCascading(*b.db_, zone.id, name, zone.seq, [&](const std::string& doomed, std::int64_t) {
            auto del = b.db_->prepare("SELECT vt_delete_record(?, ?)");
            del.bind(1, zone.id).bind(2, doomed);
            return del.step() && del.text(0) == "t";
        });
    }
    std::optional<CloudError> lost() override { return b.lostRead(); }
    std::optional<CloudError> commit(const std::vector<StoredZone>& changed) override {
        for (const auto& zone : changed) b.noteZoneChanged(zone.id, false);
        if (auto s = tx->commit(); !s) return b.serverError();
        tx.reset();
        if (assetsReleased) b.sweepNowAndThen();
        return std::nullopt;
    }

    PostgresBackend& b;
    DatabaseScope scope;
    std::optional<PgTransaction> tx;
    bool assetsReleased = false;
};

std::unique_ptr<RecordWrites> PostgresBackend::recordWrites(DatabaseScope scope) { return std::make_unique<RecordWriter>(*this, scope); }

CloudResult<QueryPage> PostgresBackend::query(DatabaseScope scope, const Query& q, const std::optional<QueryCursor>& cursor) {
    Request held(*this);
    auto pager = QueryPager::start(scope, q, cursor, names_);
    if (!pager) return pager.error();
    const Query& query = pager->query();
    // Anyone reads the public database, so it answers only a question about one value.
    if (scope == DatabaseScope::publicScope && !query.equals)
        return CloudError(ErrorCode::invalidArguments, "the public database lists no records");
    // The snapshot first: it connects again when the link broke since the last request.
    PgTransaction read(*db_, readOnlySnapshot);
    auto zone = resolveZone(scope, query.zoneID, false);
    if (!zone) return zone.error();
    if (auto refused = pager->enterZone(*zone)) return *refused;
    const Reference* indexed = pager->indexedReference();
    auto st = db_->prepare(indexed
        ? "SELECT rid, name, tag, fields, created, creator, modified, modifier FROM vt_query_by_reference(?1, ?2, ?3, ?4, ?5)"
        : "SELECT rid, name, tag, fields, created, creator, modified, modifier FROM records "
          "WHERE zone = ?1 AND type = ?2 AND rid > ?3 ORDER BY rid");
    st.bind(1, zone->id).bind(2, query.recordType).bind(3, pager->after());
    if (indexed) st.bind(4, query.equals->first).bind(5, indexed->recordID.recordName);
    while (st.step()) {
        StoredRecord row{query.recordType, RecordID(st.text(1), query.zoneID), st.text(3), SharedStatements::serverState(st, 2)};
        if (!pager->offer(st.integer(0), std::move(row))) break;
    }
    if (auto lost = lostRead()) return *lost;
    return pager->finish([&](StoredRecord row) { return materialize(std::move(row), query.desiredKeys); });
}

void PostgresBackend::sweepUnusedAssets() {
    Request held(*this);
    store_->sweepUnusedAssets(*db_, true);
}

void PostgresBackend::sweepNowAndThen() { store_->sweepUnusedAssets(*db_, false); }

}  // namespace vt::cloud::postgres
