// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Embedded/EmbeddedBackend.h"

#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Core/QueryPager.h"
#include "Cloud/Core/RecordSave.h"
#include "Cloud/Core/StoreTokens.h"
#include "Cloud/Core/StoredRecord.h"
#include "Cloud/Core/ZoneChangeList.h"
#include "Cloud/Embedded/ChangeSignal.h"
#include "Cloud/Embedded/SQLiteConnection.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/PrivateFiles.h"
#include "Platform/Foundation/SHA256.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::cloud::embedded {

namespace fs = std::filesystem;

namespace {

constexpr const char* schema = R"SQL(
CREATE TABLE IF NOT EXISTS users (record_name TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS zones (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scope INTEGER NOT NULL, owner TEXT NOT NULL, name TEXT NOT NULL,
  seq INTEGER NOT NULL DEFAULT 0, share TEXT,
  UNIQUE (scope, owner, name));
CREATE TABLE IF NOT EXISTS identities (
  record_name TEXT PRIMARY KEY, email TEXT NOT NULL, given TEXT NOT NULL, family TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS identities_by_email ON identities (email);
CREATE TABLE IF NOT EXISTS shares (
  zone INTEGER PRIMARY KEY REFERENCES zones(id) ON DELETE CASCADE, token TEXT NOT NULL UNIQUE,
  tag TEXT NOT NULL, fields TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS share_participants (
  zone INTEGER NOT NULL REFERENCES zones(id) ON DELETE CASCADE, user TEXT NOT NULL, position INTEGER NOT NULL,
  role INTEGER NOT NULL, permission INTEGER NOT NULL, acceptance INTEGER NOT NULL, PRIMARY KEY (zone, user));
CREATE TABLE IF NOT EXISTS shared_zone_removals (
  id INTEGER PRIMARY KEY AUTOINCREMENT, user TEXT NOT NULL, owner TEXT NOT NULL, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS records (
  zone INTEGER NOT NULL REFERENCES zones(id) ON DELETE CASCADE, name TEXT NOT NULL,
  type TEXT NOT NULL, tag TEXT NOT NULL, fields TEXT NOT NULL,
  created REAL NOT NULL, creator TEXT NOT NULL, modified REAL NOT NULL, modifier TEXT NOT NULL,
  seq INTEGER NOT NULL, PRIMARY KEY (zone, name));
CREATE INDEX IF NOT EXISTS records_by_seq ON records (zone, seq);
CREATE INDEX IF NOT EXISTS records_by_type ON records (zone, type);
CREATE TABLE IF NOT EXISTS tombstones (
  zone INTEGER NOT NULL REFERENCES zones(id) ON DELETE CASCADE, name TEXT NOT NULL,
  type TEXT NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY (zone, name));
CREATE INDEX IF NOT EXISTS tombstones_by_seq ON tombstones (zone, seq);
CREATE TABLE IF NOT EXISTS record_assets (
  zone INTEGER NOT NULL, name TEXT NOT NULL, hash TEXT NOT NULL, PRIMARY KEY (zone, name, hash),
  FOREIGN KEY (zone, name) REFERENCES records(zone, name) ON DELETE CASCADE);
CREATE INDEX IF NOT EXISTS record_assets_by_hash ON record_assets (hash);
CREATE TABLE IF NOT EXISTS record_refs (
  zone INTEGER NOT NULL, name TEXT NOT NULL, target TEXT NOT NULL, PRIMARY KEY (zone, name, target),
  FOREIGN KEY (zone, name) REFERENCES records(zone, name) ON DELETE CASCADE);
CREATE INDEX IF NOT EXISTS record_refs_by_target ON record_refs (zone, target);
CREATE TABLE IF NOT EXISTS record_references (
  zone INTEGER NOT NULL, name TEXT NOT NULL, field TEXT NOT NULL, target TEXT NOT NULL, PRIMARY KEY (zone, name, field),
  FOREIGN KEY (zone, name) REFERENCES records(zone, name) ON DELETE CASCADE);
CREATE INDEX IF NOT EXISTS record_references_by_target ON record_references (zone, field, target);
CREATE TABLE IF NOT EXISTS assets (hash TEXT PRIMARY KEY, size INTEGER NOT NULL, unused_since REAL);
CREATE TABLE IF NOT EXISTS db_changes (
  id INTEGER PRIMARY KEY AUTOINCREMENT, scope INTEGER NOT NULL, owner TEXT NOT NULL, name TEXT NOT NULL,
  deleted INTEGER NOT NULL, UNIQUE (scope, owner, name));
)SQL";


// Stores made before the directory knew phone numbers get the column on first open. Another
// process may add it at the same moment, so the column is looked for again after a failure.
Status addPhoneColumn(SQLiteConnection& db) {
    auto hasPhone = [&db] {
        auto columns = db.prepare("SELECT 1 FROM pragma_table_info('identities') WHERE name = 'phone'");
        return columns.step();
    };
    if (!hasPhone()) {
        auto added = db.exec("ALTER TABLE identities ADD COLUMN phone TEXT NOT NULL DEFAULT ''");
        if (!added && !hasPhone()) return added;
    }
    // The index waits until here because the schema text runs before an old store has the phone
    // column.
    return db.exec("CREATE INDEX IF NOT EXISTS identities_by_phone ON identities (phone)");
}


// Fills the index of a store from before it, inside the opening process's first write transaction.
void fillReferenceIndex(SQLiteConnection& db) {
    auto version = db.prepare("PRAGMA user_version");
    // The version is raised in the same transaction that fills the index, so a store either has
    // both or gets both on the next open.
    if (version.step() && version.integer(0) >= EmbeddedBackend::referenceIndexVersion) return;
    auto st = db.prepare("SELECT r.zone, r.name, r.fields, z.name, z.owner FROM records r JOIN zones z ON z.id = r.zone");
    while (st.step()) {
        // Owners keep their stored form here, as the map returns its argument, and without a key
        // list all fields are decoded.
        auto fields = FieldCodec::decode(st.text(2), [](const std::string& o) { return o; }, std::nullopt);
        // A record that cannot be decoded is left out of the index; the store still opens.
        if (fields) SharedStatements::indexReferences(db, st.integer(0), st.text(1), *fields, st.text(3), st.text(4));
    }
    (void)db.exec("PRAGMA user_version = " + std::to_string(EmbeddedBackend::referenceIndexVersion));
}

// Who uploaded which bytes: a record may list a hash only with this proof (or when its zone
// already lists it). A store from before it learns its uploaders from the records' writers,
// once, inside the opening process's first write transaction.
Status addAssetUploaders(SQLiteConnection& db) {
    auto exists = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'asset_uploaders'");
    // The table's presence is the sign that it was filled, as both happen in one transaction. For
    // that reason it is not part of the schema text, which would create it empty.
    if (exists.step()) return {};
    if (auto s = db.exec("CREATE TABLE asset_uploaders (hash TEXT NOT NULL, uploader TEXT NOT NULL, PRIMARY KEY (hash, uploader))"); !s)
        return s;
    // A record created by one user and last changed by another gives both of them proof for its
    // blobs; UNION drops the repeats.
    return db.exec(
        "INSERT OR IGNORE INTO asset_uploaders (hash, uploader) "
        "SELECT a.hash, r.creator FROM record_assets a JOIN records r ON r.zone = a.zone AND r.name = a.name "
        "UNION SELECT a.hash, r.modifier FROM record_assets a JOIN records r ON r.zone = a.zone AND r.name = a.name");
}

using Logger = std::function<void(const std::string&)>;

// Folders 0700 and files 0600 from the start, whatever the umask lets through.
Status makeAccountFolder(const fs::path& folder) {
    for (const fs::path& dir : {folder, folder / "assets"})
        if (auto made = platform::PrivateFiles::makeFolder(dir); !made) return made.error();
    // SQLite gives its -wal and -shm files the mode of the store itself.
    const fs::path store = folder / "cloud.sqlite";
    // Makes the file ahead of SQLite so that it starts with 0600. The mode counts for a new file
    // only; an existing one is left to tightenAccountFolder.
    int fd = ::open(store.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Error::fromErrno(errno, store.string());
    ::close(fd);
    return {};
}

// The account folder holds every user's private records and blobs: only its owner reads it.
void tightenAccountFolder(const fs::path& folder, const Logger& log) {
    namespace Private = platform::PrivateFiles;
    const Logger prefixed = [&log](const std::string& line) {
        if (log) log("cloud store: " + line);
    };
    Private::narrow(folder, prefixed, true);
    for (const char* name : {"cloud.sqlite", "cloud.sqlite-wal", "cloud.sqlite-shm", "changes"})
        Private::narrow(folder / name, prefixed);
    Private::narrowFolder(folder / ChangeSignal::folderName, prefixed, 0);
    // assets/<two hex digits>/<hash> and assets/tmp/<upload>.
    Private::narrowFolder(folder / "assets", prefixed, 1);
}

}  // namespace

fs::path EmbeddedBackend::defaultAccountFolder(Environment environment) {
    return platform::Paths::appSupportFolder() / "Cloud" / folderName(environment);
}

std::string EmbeddedBackend::userRecordName(const std::string& userName) {
    // The same user name gives the same record name in any process, without asking the store. The
    // result, "_" and 32 hex digits, is a form ChangeSignal takes as a file name. Another prefix
    // or length would cut users off from the rows they own.
    return "_" + platform::SHA256::hexHash("vantrel-user:" + userName).substr(0, 32);
}

CloudResult<std::shared_ptr<EmbeddedBackend>> EmbeddedBackend::open(Options options, DirectoryEntry entry) {
    if (options.userName.empty()) return CloudError(ErrorCode::notAuthenticated, "no user");
    if (!options.log) options.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    if (auto made = makeAccountFolder(options.accountFolder); !made)
        return CloudError(ErrorCode::networkUnavailable, "account folder: " + made.error().message);
    tightenAccountFolder(options.accountFolder, options.log);
    auto db = SQLiteConnection::open(options.accountFolder / "cloud.sqlite");
    if (!db) return CloudError(ErrorCode::networkUnavailable, "store: " + db.error().message);
    if (auto s = (*db)->exec(schema); !s) return CloudError(ErrorCode::networkUnavailable, "schema: " + s.error().message);
    if (auto s = addPhoneColumn(**db); !s) return CloudError(ErrorCode::networkUnavailable, "schema: " + s.error().message);
    // options is moved away here, so the lines below read backend->options_.
    std::shared_ptr<EmbeddedBackend> backend(new EmbeddedBackend(std::move(options), std::move(*db)));
    {
        // The user, the directory entry, the public zone and the two upgrades commit together, so
        // another process does not see them half done. An early return leaves them uncommitted.
        WriteTransaction tx(*backend->db_);
        if (!tx.began()) return CloudError(ErrorCode::serviceUnavailable, "store busy");
        SharedStatements::enterUser(*backend->db_, backend->me_, backend->options_.userName);
        SharedStatements::writeDirectoryEntry(*backend->db_, backend->me_, entry);
        // The public database's one zone, which nobody owns.
        auto zone = backend->db_->prepare("INSERT OR IGNORE INTO zones (scope, owner, name) VALUES (?, ?, ?)");
        // IGNORE rests on UNIQUE (scope, owner, name): opening again keeps the zone with its id
        // and seq.
        zone.bind(1, StoredNames::storedPublic).bind(2, std::string_view(StoredNames::publicOwner)).bind(3, std::string_view(defaultZoneName)).run();
        fillReferenceIndex(*backend->db_);
        if (auto s = addAssetUploaders(*backend->db_); !s) return CloudError(ErrorCode::networkUnavailable, "schema: " + s.error().message);
        if (auto s = tx.commit(); !s) return CloudError(ErrorCode::serviceUnavailable, s.error().message);
    }
    return backend;
}

// The base is built before the members, so options.userName is read before options is moved. The
// members build on each other too: folder_ comes from options_, zones_ keeps using *db_, and
// signal_ needs folder_ and me_. The statement given to zones_ finds a permission only for a
// participant whose acceptance is 2.
EmbeddedBackend::EmbeddedBackend(Options options, std::unique_ptr<SQLiteConnection> db)
    : StoreBackend(userRecordName(options.userName)),
      options_(std::move(options)),
      folder_(options_.accountFolder),
      assets_(folder_ / "assets"),
      db_(std::move(db)),
      zones_(std::make_unique<StatementZoneStorage<SQLiteConnection>>(
          *db_, "SELECT permission FROM share_participants WHERE zone = ? AND user = ? AND acceptance = 2")),
      signal_(std::make_unique<ChangeSignal>(folder_, me_)) {}

EmbeddedBackend::~EmbeddedBackend() = default;

// Record stamps and unused_since both come from here, in seconds, so a clock given in the options
// moves them together.
double EmbeddedBackend::now() const {
    platform::Clock& clock = options_.clock ? *options_.clock : platform::Clock::current();
    return FieldCodec::secondsOf(clock.now());
}

// Once a watch runs, ChangeSignal::watch ignores a later handler. This user's own commits rewrite
// the watched file as well, so the handler can also run for changes made in this process.
void EmbeddedBackend::setRemoteChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    signal_->watch(std::move(handler));
}

CloudResult<StoredZone> EmbeddedBackend::resolveZone(DatabaseScope scope, const ZoneID& id, bool forWriting) {
    return StoreRules::resolveZone(*zones_, names_, scope, id, forWriting);
}

// The caller keeps the returned object for as long as its reads must agree: the read transaction
// inside lives and ends with it.
std::unique_ptr<StoreBackend::ReadSnapshot> EmbeddedBackend::readSnapshot() {
    struct Snapshot final : ReadSnapshot {
        explicit Snapshot(SQLiteConnection& db) : read(db) {}
        ReadTransaction read;
    };
    return std::make_unique<Snapshot>(*db_);
}

Result<Asset> EmbeddedBackend::fetchAsset(const std::string& hash, std::uint64_t size) { return assets_.fetch(hash, size); }

std::optional<StoredRecord> EmbeddedBackend::readRecord(const StoredZone& zone, const std::string& name) {
    return SharedStatements::readRecord(
        *db_, "SELECT type, tag, fields, created, creator, modified, modifier FROM records WHERE zone = ? AND name = ?", zone, name);
}

void EmbeddedBackend::readZoneChanges(const StoredZone& zone, ZoneChangeList& list) { SharedStatements::readZoneChanges(*db_, zone, list); }

DatabaseChanges EmbeddedBackend::readDatabaseChanges(DatabaseScope scope, DatabaseChangeList& list) {
    return SharedStatements::readDatabaseChanges(*db_, scope, names_, list, participantColumn);
}

// REPLACE drops the zone's earlier row, and AUTOINCREMENT gives the new one a higher id. With zone
// A at 3 and B at 4, another change to A moves it to 5, so a caller at 4 hears of A once. The
// zone's row must still exist: after its DELETE the SELECT finds nothing and no change is noted.
void EmbeddedBackend::noteZoneChanged(std::int64_t zone, bool deleted) {
    auto st = db_->prepare(
        "INSERT OR REPLACE INTO db_changes (scope, owner, name, deleted) SELECT scope, owner, name, ? FROM zones WHERE id = ?");
    st.bind(1, deleted ? 1 : 0).bind(2, zone).run();
}

// ---- zones

// One request's zone writes, in one BEGIN IMMEDIATE transaction; whose processes learn of
// the deletions is gathered on the way, and told after the commit.
struct EmbeddedBackend::ZoneWriter final : ZoneWrites {
    ZoneWriter(EmbeddedBackend& backend, DatabaseScope scope) : b(backend), scope(scope) {}

    // Must run first: commit and the changes rely on the transaction made here.
    std::optional<CloudError> begin() override {
        tx.emplace(*b.db_);
        if (tx->began()) return std::nullopt;
        return CloudError(ErrorCode::serviceUnavailable, b.db_->lastError());
    }
    std::optional<CloudError> commit() override {
        if (!tx->commit()) return CloudError(ErrorCode::serviceUnavailable, b.db_->lastError());
        tx.reset();
        // A new zone is shared with nobody yet.
        if (created) b.signal_->notify({b.me_});
        // The sweep opens a transaction of its own, which SQLite refuses inside another, so it has
        // to wait for the commit.
        if (removed) {
            b.signal_->notify(audience);
            b.sweepUnusedAssets();
        }
        return std::nullopt;
    }
    bool create(const std::string& name) override {
        auto st = b.db_->prepare("INSERT OR IGNORE INTO zones (scope, owner, name) VALUES (?, ?, ?)");
        st.bind(1, StoredNames::storedPrivate).bind(2, b.me_).bind(3, name).run();
        // Zero when the zone was there already. Read at once, since the next write statement sets
        // it anew.
        const bool added = b.db_->changes() > 0;
        created = created || added;
        return added;
    }
    CloudResult<StoredZone> resolve(const ZoneID& id, bool forWriting) override { return b.resolveZone(scope, id, forWriting); }
    void noteChanged(std::int64_t zone, bool deleted) override { b.noteZoneChanged(zone, deleted); }
    void remove(const StoredZone& zone) override {
        removed = true;
        // Reads the zone and its participants, so it comes before endShare and the DELETE can take
        // them away.
        b.addAudience(zone.id, audience);
        SharedStatements::endShare(*b.db_, zone, participantColumn);
        auto st = b.db_->prepare("DELETE FROM zones WHERE id = ?");
        st.bind(1, zone.id).run();
    }

    EmbeddedBackend& b;
    DatabaseScope scope;
    std::optional<WriteTransaction> tx;
    std::set<std::string> audience;
    bool created = false, removed = false;
};

std::unique_ptr<ZoneWrites> EmbeddedBackend::zoneWrites(DatabaseScope scope) { return std::make_unique<ZoneWriter>(*this, scope); }

CloudResult<std::vector<RecordZone>> EmbeddedBackend::fetchAllZones(DatabaseScope scope) {
    std::lock_guard lock(mutex_);
    auto zones = SharedStatements::readAllZones(*db_, scope, names_, participantColumn);
    if (!zones) return CloudError(ErrorCode::serviceUnavailable, db_->lastError());
    return *zones;
}

// ---- records

void EmbeddedBackend::noteUploaded(const std::string& hash, std::uint64_t size) {
    // Known to the sweep from now on, so that a blob whose batch never commits goes too.
    auto st = db_->prepare(
        "INSERT INTO assets (hash, size, unused_since) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (hash) DO UPDATE SET unused_since = CASE WHEN unused_since IS NULL THEN NULL ELSE ?3 END");
    // A new hash starts as unused from now on. One in use (NULL) stays in use, and one waiting for
    // the sweep gets a fresh start: unused since 100 and uploaded again at 500, it counts from
    // 500, which leaves the new upload its full time to be listed.
    st.bind(1, hash).bind(2, static_cast<std::int64_t>(size)).bind(3, now()).run();
    auto up = db_->prepare("INSERT OR IGNORE INTO asset_uploaders (hash, uploader) VALUES (?, ?)");
    up.bind(1, hash).bind(2, me_).run();
}

void EmbeddedBackend::adoptCheckedFiles(const std::vector<AssetStore::CheckedFile>& files) {
    // Every file's writing is started before any is waited for.
    std::deque<platform::FileDescriptor> opened;
    for (const auto& checked : files) {
        opened.emplace_back(::open(checked.file.c_str(), O_RDONLY | O_CLOEXEC));
        // Starts the writing without waiting for it, which lets the disk work on the files
        // together; durability comes from the fsync below.
        if (opened.back().get() >= 0) ::sync_file_range(opened.back().get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    std::vector<const AssetStore::CheckedFile*> durable;
    // A file that cannot be synced is not adopted and stays where it is, as a record must not name
    // bytes a crash could lose.
    for (std::size_t i = 0; i < files.size(); ++i)
        if (opened[i].get() >= 0 && ::fsync(opened[i].get()) == 0) durable.push_back(&files[i]);
    if (durable.empty()) return;
    // Taken after the syncs, so that slow disk work does not hold up others who need the mutex.
    std::lock_guard lock(mutex_);
    WriteTransaction tx(*db_);
    if (!tx.began()) return;
    for (const auto* checked : durable)
        if (assets_.adopt(*checked)) noteUploaded(checked->hash, checked->size);
    (void)tx.commit();
}

bool EmbeddedBackend::mayList(std::int64_t zone, const std::string& hash) {
    // ?1 is bound once and serves both halves, and LIMIT 1 ends the search at the first proof.
    // Knowing a hash is not enough: without an upload by this user or a listing in this zone the
    // answer is false.
    auto st = db_->prepare(
        "SELECT 1 FROM asset_uploaders WHERE hash = ?1 AND uploader = ?2 "
        "UNION ALL SELECT 1 FROM record_assets WHERE zone = ?3 AND hash = ?1 LIMIT 1");
    st.bind(1, hash).bind(2, me_).bind(3, zone);
    return st.step();
}

// Adds to the set without clearing it, so one commit can gather several zones, and a user of two
// of them is told once.
void EmbeddedBackend::addAudience(std::int64_t zone, std::set<std::string>& audience) {
    audience.insert(me_);
    auto z = db_->prepare("SELECT scope, owner FROM zones WHERE id = ?");
    z.bind(1, zone);
    // For the public zone, or a zone that is gone, this user is the only one added.
    if (!z.step() || z.integer(0) == StoredNames::storedPublic) return;
    audience.insert(z.text(1));
    auto p = db_->prepare("SELECT user FROM share_participants WHERE zone = ? AND acceptance = 2");
    p.bind(1, zone);
    while (p.step()) audience.insert(p.text(0));
}

// One modify request's reads and writes, in one BEGIN IMMEDIATE transaction; whose processes
// learn of the changes is gathered on the way.
struct EmbeddedBackend::RecordWriter final : RecordWrites {
    RecordWriter(EmbeddedBackend& backend, DatabaseScope scope) : b(backend), scope(scope) {}

    CloudResult<Asset> upload(const fs::path& file) override {
        auto blob = b.assets_.put(file);
        if (!blob) return CloudError(ErrorCode::assetFileNotFound, blob.error().message);
        b.noteUploaded(blob->hash, blob->size);
        return Asset::stored(blob->hash, blob->size);
    }
    std::optional<CloudError> begin() override {
        tx.emplace(*b.db_);
        if (tx->began()) return std::nullopt;
        return CloudError(ErrorCode::zoneBusy, b.db_->lastError());
    }
    double now() override { return b.now(); }
    CloudResult<StoredZone> zone(const ZoneID& id) override { return b.resolveZone(scope, id, true); }
    std::optional<RecordSave::Existing> stored(const StoredZone& zone, const std::string& name) override {
        return SharedStatements::existing(*b.db_, "SELECT tag, fields, created, creator FROM records WHERE zone = ? AND name = ?", zone.id, name);
    }
    CloudResult<Record> load(const StoredZone& zone, const RecordID& id) override {
        return b.loadRecord(zone, id.recordName, std::nullopt);
    }
    bool listable(const StoredZone& zone, Asset& asset) override {
        // False both for bytes the store lacks and for bytes the caller has no proof for, so the
        // answer does not tell which of the two it was.
        if (!b.assets_.contains(asset.contentHash()) || !b.mayList(zone.id, asset.contentHash())) return false;
        // The size is the store's, not the caller's word.
        auto known = b.db_->prepare("SELECT size FROM assets WHERE hash = ?");
        known.bind(1, asset.contentHash());
        // A caller that claims 10 bytes for a stored blob of 2048 gets an asset of 2048.
        if (known.step() && static_cast<std::uint64_t>(known.integer(0)) != asset.size())
            asset = Asset::stored(asset.contentHash(), static_cast<std::uint64_t>(known.integer(0)));
        return true;
    }
    void write(const StoredZone& zone, const RecordID& id, const std::string& type, const RecordSave& save, const std::string& tag,
               double stamp, std::int64_t seq) override {
        SharedStatements::writeRecord(*b.db_, zone.id, id.recordName, type, save, tag, stamp, b.me_, seq);
        SharedStatements::clearReplacedRows(*b.db_, zone.id, id.recordName, save.exists);
        // Old listings go before the new fields are indexed, so a replaced blob is no longer
        // listed. Saving a record again with the same blobs also sets assetsReleased; the sweep
        // then just finds them in use.
        if (save.exists) {
            auto clear = b.db_->prepare("DELETE FROM record_assets WHERE zone = ? AND name = ?");
            clear.bind(1, zone.id).bind(2, id.recordName).run();
            assetsReleased = true;
        }
        SharedStatements::indexFields(*b.db_, zone.id, id, zone.owner, save.fields, [&](const Asset& a) {
            // NULL means in use: a blob waiting for the sweep is taken back in the same
            // transaction that saves the record.
            auto used = b.db_->prepare("INSERT INTO assets (hash, size, unused_since) VALUES (?, ?, NULL) "
                                       "ON CONFLICT (hash) DO UPDATE SET unused_since = NULL");
            used.bind(1, a.contentHash()).bind(2, static_cast<std::int64_t>(a.size())).run();
        });
    }
    std::int64_t remove(const StoredZone& zone, const std::string& name) override {
        assetsReleased = true;
        // The callback deletes one record and gives its tombstone the number next. REPLACE keeps
        // one tombstone for a name, so a record deleted, made again and deleted again shows the
        // latest number.
        return SharedStatements::deleteCascading(*b.db_, zone.id, name, zone.seq, [&](const std::string& doomed, std::int64_t next) {
            return SharedStatements::deleteRow(*b.db_, zone.id, doomed, next, "INSERT OR REPLACE INTO tombstones (zone, name, type, seq) VALUES (?, ?, ?, ?)");
        });
    }
    std::optional<CloudError> commit(const std::vector<StoredZone>& changed) override {
        // zones.seq is stored in the same transaction as the records numbered with it. If it
        // lagged behind them, the token ZoneChangeList::finish makes from it would bring the same
        // changes again.
        for (const auto& zone : changed) {
            auto zs = b.db_->prepare("UPDATE zones SET seq = ? WHERE id = ?");
            zs.bind(1, zone.seq).bind(2, zone.id).run();
            b.noteZoneChanged(zone.id, false);
            b.addAudience(zone.id, audience);
        }
        if (auto s = tx->commit(); !s) return CloudError(ErrorCode::serviceUnavailable, s.error().message);
        // Told after the commit, as a woken process would otherwise read the old state.
        b.signal_->notify(audience);
        if (assetsReleased) b.sweepUnusedAssets();
        return std::nullopt;
    }

    EmbeddedBackend& b;
    DatabaseScope scope;
    std::optional<WriteTransaction> tx;
    std::set<std::string> audience;
    // Spares the sweep when a request only adds records.
    bool assetsReleased = false;
};

std::unique_ptr<RecordWrites> EmbeddedBackend::recordWrites(DatabaseScope scope) { return std::make_unique<RecordWriter>(*this, scope); }

CloudResult<QueryPage> EmbeddedBackend::query(DatabaseScope scope, const Query& q, const std::optional<QueryCursor>& cursor) {
    std::lock_guard lock(mutex_);
    auto pager = QueryPager::start(scope, q, cursor, names_);
    if (!pager) return pager.error();
    const Query& query = pager->query();
    auto zone = resolveZone(scope, query.zoneID, false);
    if (!zone) return zone.error();
    if (auto refused = pager->enterZone(*zone)) return *refused;
    // The creator lookup and the page read the same state, even when another process writes
    // between them.
    ReadTransaction read(*db_);
    // Anyone reads the public database, yet nobody lists it: a query names the record its
    // results point at (a gallery's photos, which are its creator's alone), and any other
    // question is answered from the caller's own records.
    std::optional<std::string> onlyCreator;
    if (scope == DatabaseScope::publicScope) {
        // This stays the caller when the query names no record, or one that does not exist.
        onlyCreator = me_;
        // Say B made gallery g and the query asks for photos that point at g: B's photos are
        // given, while a photo by C that also points at g is left out, so others cannot add to B's
        // gallery.
        if (const Reference* target = query.equals ? std::get_if<Reference>(&query.equals->second) : nullptr) {
            auto creator = db_->prepare("SELECT creator FROM records WHERE zone = ? AND name = ?");
            creator.bind(1, zone->id).bind(2, target->recordID.recordName);
            if (creator.step()) onlyCreator = creator.text(0);
        }
    }
    const Reference* indexed = pager->indexedReference();
    // Both texts give the same eight columns in the same order, since the loop reads them by
    // position: rowid 0, tag 2, creator 5. Both go up by rowid from past pager->after(), so a
    // following page can go on where the last one ended.
    auto st = db_->prepare(indexed
        ? "SELECT r.rowid, r.name, r.tag, r.fields, r.created, r.creator, r.modified, r.modifier FROM record_references x "
          "JOIN records r ON r.zone = x.zone AND r.name = x.name "
          "WHERE x.zone = ?1 AND r.type = ?2 AND r.rowid > ?3 AND x.field = ?4 AND x.target = ?5 ORDER BY r.rowid"
        : "SELECT rowid, name, tag, fields, created, creator, modified, modifier FROM records "
          "WHERE zone = ?1 AND type = ?2 AND rowid > ?3 ORDER BY rowid");
    st.bind(1, zone->id).bind(2, query.recordType).bind(3, pager->after());
    if (indexed) st.bind(4, query.equals->first).bind(5, indexed->recordID.recordName);
    while (st.step()) {
        StoredRecord row{query.recordType, RecordID(st.text(1), query.zoneID), st.text(3), SharedStatements::serverState(st, 2)};
        // A row of another creator is offered too, with false, so that the pager still sees its
        // rowid. The reading ends as soon as offer answers false.
        if (!pager->offer(st.integer(0), std::move(row), !onlyCreator || st.text(5) == *onlyCreator)) break;
    }
    return pager->finish([&](StoredRecord row) { return materialize(std::move(row), query.desiredKeys); });
}

void EmbeddedBackend::sweepUnusedAssets() {
    std::lock_guard lock(mutex_);
    const double stamp = now();
    WriteTransaction tx(*db_);
    // With the store busy the work is left to a later sweep, which finds the same blobs.
    if (!tx.began()) return;
    // A blob no longer listed is only marked at first. With a lifetime of 60, say, one marked at
    // 1000 goes in the first sweep at 1060 or later. NOT IN works because record_assets.hash is
    // NOT NULL: a single NULL there would make it match nothing.
    auto mark = db_->prepare(
        "UPDATE assets SET unused_since = ? WHERE unused_since IS NULL AND hash NOT IN (SELECT hash FROM record_assets)");
    mark.bind(1, stamp).run();
    // Must come before the SELECT below, or a blob listed again after it was marked could be
    // deleted while in use.
    auto unmark = db_->prepare("UPDATE assets SET unused_since = NULL WHERE unused_since IS NOT NULL AND hash IN (SELECT hash FROM record_assets)");
    unmark.run();
    // Names are gathered first, so that rows are not deleted from the table the SELECT is still
    // reading.
    std::vector<std::string> gone;
    auto old = db_->prepare("SELECT hash FROM assets WHERE unused_since IS NOT NULL AND unused_since <= ?");
    old.bind(1, stamp - unusedBlobLifetimeSeconds);
    while (old.step()) gone.push_back(old.text(0));
    // Files go while the write lock is held, so a save that needs the blob again either
    // sees it gone and puts it back, or puts it back after this. A fetched copy is a link
    // of its own and stays readable.
    for (const auto& hash : gone) {
        auto del = db_->prepare("DELETE FROM assets WHERE hash = ?");
        del.bind(1, hash).run();
        assets_.remove(hash);
    }
    (void)tx.commit();
    // Uploads of a process killed while it copied a file never reach their final name.
    std::error_code ec;
    // File times come from the system, so they are compared with the file clock and not with
    // now(), whose clock the options may replace.
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::seconds(static_cast<long>(unusedBlobLifetimeSeconds));
    for (const auto& entry : fs::directory_iterator(folder_ / "assets" / "tmp", ec)) {
        std::error_code timeError;
        auto written = entry.last_write_time(timeError);
        // A younger file may be an upload still being copied, by this process or another, and
        // stays.
        if (!timeError && written < cutoff) fs::remove(entry.path(), timeError);
    }
}

}  // namespace vt::cloud::embedded
