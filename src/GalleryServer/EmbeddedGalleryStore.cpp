// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/EmbeddedGalleryStore.h"

#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Embedded/AssetStore.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Cloud/Embedded/SQLiteConnection.h"
#include "Cloud/Values/ZoneID.h"
#include "GalleryServer/FileAssetReader.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sqlite3.h>
#include <unistd.h>

namespace vt::gallery {

namespace fs = std::filesystem;
using cloud::CloudError;
using cloud::ErrorCode;
using cloud::Record;
using cloud::FieldCodec;
using cloud::embedded::Statement;

namespace {

// How the embedded store names the public database's one zone: scope 1, owner "_public".
constexpr const char* publicZoneWhere = "z.scope = 1 AND z.owner = '_public' AND z.name = ?1";

// Failures to read are serviceUnavailable, kept apart from unknownItem, which stands for things
// that are not there. referencing() depends on the difference: it turns only unknownItem into an
// empty list.
CloudError unreadable(const std::string& what) { return CloudError(ErrorCode::serviceUnavailable, what); }

// Field text that cannot be decoded gives a record without fields, not an error. The server state
// is left empty, so fetch() has to add the creator itself.
Record recordFrom(const std::string& type, const std::string& name, const std::string& fields) {
    auto decoded = FieldCodec::decode(fields, [](const std::string& o) { return o; }, std::nullopt);
    return Record::fromServer(type, cloud::RecordID(name), decoded.value_or(Record::Fields{}), {});
}

}  // namespace

// One read-only connection to cloud.sqlite.
class ReadOnlyStoreFile {
public:
    // Returns null when the file cannot be opened or when the first query on it gives no row.
    static std::unique_ptr<ReadOnlyStoreFile> open(const fs::path& file) {
        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE a missing file is an error and is not made. NOMUTEX drops
        // SQLite's own lock on the connection, so two threads must not use one connection at the
        // same time.
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails, and it must be closed to
            // free it; closing a null handle does nothing.
            sqlite3_close(db);
            return nullptr;
        }
        // While another process holds a conflicting lock, a query waits up to 5000 ms before it
        // fails as busy.
        sqlite3_busy_timeout(db, 5000);
        // The handle has an owner from here on, so the early return below closes it too.
        auto store = std::unique_ptr<ReadOnlyStoreFile>(new ReadOnlyStoreFile(db));
        // SQLite reads the file only when a query needs it, so this first query also shows whether
        // the file is a readable database.
        auto version = store->prepare("PRAGMA user_version");
        if (!version.step()) return nullptr;
        // Read once, when the connection opens; it decides which of the two queries referencing()
        // runs on this connection.
        store->indexed_ = version.integer(0) >= cloud::embedded::EmbeddedBackend::referenceIndexVersion;
        return store;
    }
    // sqlite3_close() refuses to close while statements are unfinalized. The methods below declare
    // their statements after the lease, so the statements are destroyed before the lease lets go
    // of the connection.
    ~ReadOnlyStoreFile() { sqlite3_close(db_); }
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    bool indexed() const { return indexed_; }
    std::string lastError() const { return sqlite3_errmsg(db_); }

private:
    explicit ReadOnlyStoreFile(sqlite3* db) : db_(db) {}
    sqlite3* db_;
    bool indexed_ = false;
};

// Each environment gets its own folder, pool and change source, so the two share nothing. The
// factories keep a copy of the file path and open it only when called, so the store need not exist
// yet when this object is built.
EmbeddedGalleryStore::EmbeddedGalleryStore(fs::path developmentFolder, fs::path productionFolder)
    : development_{developmentFolder, ConnectionPool<ReadOnlyStoreFile>([f = developmentFolder / "cloud.sqlite"] {
                       return ReadOnlyStoreFile::open(f);
                   }),
                   std::make_unique<SignalFolderChanges>(developmentFolder)},
      production_{productionFolder, ConnectionPool<ReadOnlyStoreFile>([f = productionFolder / "cloud.sqlite"] {
                      return ReadOnlyStoreFile::open(f);
                  }),
                  std::make_unique<SignalFolderChanges>(productionFolder)} {}

// The header only declares ReadOnlyStoreFile, so the pools that hold it are destroyed here, where
// the type is complete.
EmbeddedGalleryStore::~EmbeddedGalleryStore() = default;

StoreResult<typename ConnectionPool<ReadOnlyStoreFile>::Lease> EmbeddedGalleryStore::borrow(Side& side) {
    auto lease = side.pool.borrow();
    if (lease) return lease;
    std::error_code ec;
    // An empty lease does not say why it is empty, so the file is looked for afterwards: absent
    // means that nothing was published, present means that it cannot be read. The error_code
    // overload keeps the check from throwing.
    if (!fs::exists(side.folder / "cloud.sqlite", ec)) return CloudError(ErrorCode::unknownItem, "nothing was published here");
    return unreadable("the cloud store cannot be read");
}

// Takes two queries: one for the record's row, one for the hashes the store lists for that record.
// Asset fields whose hash is not listed are left out of the result.
StoreResult<Record> EmbeddedGalleryStore::fetch(cloud::Environment environment, const std::string& recordName) {
    auto lease = borrow(side(environment));
    if (!lease) return lease.error();
    auto st = (*lease)->prepare(std::string("SELECT r.type, r.fields, r.zone, r.creator FROM records r JOIN zones z ON z.id = r.zone WHERE ") +
                                publicZoneWhere + " AND r.name = ?2");
    st.bind(1, std::string_view(cloud::defaultZoneName)).bind(2, recordName);
    if (st.step()) {
        Record record = recordFrom(st.text(0), recordName, st.text(1));
        // An asset is served through a record only when the store listed that hash for it,
        // which the back end does only for a writer who proved to hold the bytes.
        auto listed = (*lease)->prepare("SELECT hash FROM record_assets WHERE zone = ? AND name = ?");
        // The first statement still stands on its row, so its zone id can be used here and its
        // creator column further down.
        listed.bind(1, st.integer(2)).bind(2, recordName);
        std::set<std::string> hashes;
        while (listed.step()) hashes.insert(listed.text(0));
        // The loop above ends on an error as well as after the last row. Without this check a
        // failed read would pass for a shorter list, and listed assets would vanish from the
        // record.
        if (listed.failed()) {
            lease->discard();
            return unreadable("the cloud store cannot be read");
        }
        Record::Fields fields;
        for (const auto& [key, value] : record.fields()) {
            // Fields that are not assets pass unchanged. With only hash A listed, a thumb field
            // holding A stays and an image field holding B is dropped.
            const auto* asset = std::get_if<cloud::Asset>(&value);
            if (!asset || hashes.count(asset->contentHash())) fields.emplace(key, value);
        }
        Record::ServerState state;
        state.creator = cloud::RecordID(st.text(3));
        // Rebuilt instead of changed in place, to carry the filtered fields and the creator
        // together.
        return Record::fromServer(record.recordType(), record.recordID(), std::move(fields), std::move(state));
    }
    // step() is false both for no row and for an error; only failed() tells them apart, so that a
    // read error is not reported as a missing record.
    if (st.failed()) {
        lease->discard();
        return unreadable("the cloud store cannot be read");
    }
    return CloudError(ErrorCode::unknownItem, "no such record");
}

// Both queries below keep to the same rules: the target's own row is joined as t, its creator must
// equal the record's, and rows come in rowid order. A target that does not exist therefore gives
// an empty list. Records are returned with their stored fields, without the asset filter of
// fetch().
StoreResult<std::vector<Record>> EmbeddedGalleryStore::referencing(cloud::Environment environment, const std::string& recordType,
                                                                   const std::string& field, const std::string& target) {
    auto lease = borrow(side(environment));
    if (!lease) {
        // A store that was never made has no references, which is an empty answer and not a
        // failure.
        if (lease.error().is(ErrorCode::unknownItem)) return std::vector<Record>{};
        return lease.error();
    }
    std::vector<Record> out;
    // A gallery shows only its creator's photos: another user's record pointing at it is not
    // part of it, whatever it says.
    if ((*lease)->indexed()) {
        auto st = (*lease)->prepare(std::string(
            "SELECT r.name, r.fields FROM record_references x JOIN records r ON r.zone = x.zone AND r.name = x.name "
            "JOIN records t ON t.zone = x.zone AND t.name = x.target AND t.creator = r.creator "
            "JOIN zones z ON z.id = x.zone WHERE ") + publicZoneWhere + " AND x.field = ?2 AND x.target = ?3 AND r.type = ?4 "
            "ORDER BY r.rowid");
        // ?1 sits inside publicZoneWhere, so the zone name is always the first value bound, in
        // both queries.
        st.bind(1, std::string_view(cloud::defaultZoneName)).bind(2, field).bind(3, target).bind(4, recordType);
        while (st.step()) out.push_back(recordFrom(recordType, st.text(0), st.text(1)));
        // Rows collected before the error are thrown away, so the caller never takes part of a
        // gallery for the whole.
        if (st.failed()) {
            lease->discard();
            return unreadable("the cloud store cannot be read");
        }
        return out;
    }
    // A store that no program opened since the index came: every record of the type is read.
    const cloud::FieldValue wanted(cloud::Reference{cloud::RecordID(target, cloud::ZoneID(cloud::defaultZoneName, "_public"))});
    auto st = (*lease)->prepare(std::string("SELECT r.name, r.fields FROM records r JOIN zones z ON z.id = r.zone "
                                            "JOIN records t ON t.zone = r.zone AND t.name = ?3 AND t.creator = r.creator WHERE ") +
                                publicZoneWhere + " AND r.type = ?2 ORDER BY r.rowid");
    // In this text ?3 comes before ?2; the numbers decide which value goes where, not the
    // position.
    st.bind(1, std::string_view(cloud::defaultZoneName)).bind(2, recordType).bind(3, target);
    // SQL narrows by zone, type and creator; the reference itself is compared on the stored text,
    // and only matching rows are decoded into records.
    while (st.step())
        if (FieldCodec::storedFieldEquals(st.text(1), field, wanted)) out.push_back(recordFrom(recordType, st.text(0), st.text(1)));
    if (st.failed()) {
        lease->discard();
        return unreadable("the cloud store cannot be read");
    }
    return out;
}

StoreResult<std::unique_ptr<AssetReader>> EmbeddedGalleryStore::openAsset(cloud::Environment environment, const std::string& hash) {
    // Blobs sit at assets/<first two hex digits>/<sha256>, named by the store, never by a peer.
    if (!cloud::embedded::AssetStore::isValidHash(hash)) return CloudError(ErrorCode::unknownItem, "not a blob name");
    // Only what a public record lists is public; every other blob is somebody's private file.
    {
        // The lease lives only in this block, so the connection is not held while the file is
        // opened.
        auto lease = borrow(side(environment));
        if (!lease) return lease.error();
        auto st = (*lease)->prepare(std::string("SELECT 1 FROM record_assets a JOIN zones z ON z.id = a.zone WHERE ") +
                                    publicZoneWhere + " AND a.hash = ?2 LIMIT 1");
        st.bind(1, std::string_view(cloud::defaultZoneName)).bind(2, hash);
        if (!st.step()) {
            // No row and no error: the hash is well formed, but no record in the public zone lists
            // it.
            if (!st.failed()) return CloudError(ErrorCode::unknownItem, "no public record lists this asset");
            lease->discard();
            return unreadable("the cloud store cannot be read");
        }
    }
    // A hash beginning with "ab12" is looked for at assets/ab/ab12... The form check at the top
    // has to come first, because the hash becomes part of a path here.
    const fs::path file = side(environment).folder / "assets" / hash.substr(0, 2) / hash;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A listed blob whose file is missing counts as unknown; any other errno is a failure to read.
    if (fd < 0) return CloudError(errno == ENOENT ? ErrorCode::unknownItem : ErrorCode::serviceUnavailable, "the asset cannot be read");
    // The reader takes over the descriptor and closes it.
    return std::unique_ptr<AssetReader>(std::make_unique<FileAssetReader>(fd));
}

}  // namespace vt::gallery
