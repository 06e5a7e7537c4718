// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include "VTLibraryKit/SyncState/StoreStatement.h"
#include "VTLibraryKit/SyncState/SyncStoreStatements.h"
#include "VTLibraryKit/SyncState/VTFolderTree.h"
#include "VTLibraryKit/VTSchema.h"

#include <sqlite3.h>

namespace vt {

// Keeps the sync state in one SQLite connection and works on it through one serial queue. A
// typical method hands onQueue a body that prepares a statement, binds it, steps it and turns rows
// into values; the statement is finalized when the body ends, still on the queue. exec, prepare,
// write and lastError do not switch to the queue themselves, so they belong inside such a body.
// open finishes configure before it hands the store out, and begin and commit bracket the calls
// made between them.
std::string StoreError::description() const {
    return kind == Kind::open ? "VTSyncStoreLite: opening failed — " + message : "VTSyncStoreLite: " + message;
}

// An edge length without a tier gives 0, which changes nothing when combined into a mask with OR.
std::int64_t VTSyncStoreLite::ThumbTier::bit(int longEdge) {
    switch (longEdge) {
    case 256: return t256;
    case 512: return t512;
    case 1024: return t1024;
    case 2048: return t2048;
    default: return 0;
    }
}

VTSyncStoreLite::VTSyncStoreLite(sqlite3* db, platform::QueuePtr queue) : db_(db), queue_(std::move(queue)) {}

VTSyncStoreLite::~VTSyncStoreLite() {
    // The v2 close accepts statements that are still open and frees the connection once the last
    // of them is finalized.
    if (db_) sqlite3_close_v2(db_);
}

// Blocks until body has finished, which is why bodies may capture locals and parameters by
// reference. The optional spares the result type a default constructor. Bodies here call the plain
// helpers, not other queued methods, so sync is not entered twice.
template <class F>
auto VTSyncStoreLite::onQueue(F&& body) -> decltype(body()) {
    std::optional<decltype(body())> result;
    queue_->sync([&] { result.emplace(body()); });
    return std::move(*result);
}

StoreResult<std::unique_ptr<VTSyncStoreLite>> VTSyncStoreLite::open(const std::filesystem::path& file,
                                                                    const std::string& queueLabel) {
    auto queue = platform::DispatchQueue::serial(queueLabel);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK || !db) {
        // SQLite usually supplies a connection even when opening fails. Its message is copied
        // before the close frees it, and closing a null handle does nothing.
        std::string message = db ? sqlite3_errmsg(db) : "sqlite3_open_v2";
        if (rc == SQLITE_OK) message = "sqlite3_open_v2";
        sqlite3_close_v2(db);
        return StoreError::open(std::move(message));
    }
    std::unique_ptr<VTSyncStoreLite> store(new VTSyncStoreLite(db, std::move(queue)));
    auto configured = store->onQueue([&] { return store->configure(); });
    if (!configured) return configured.error();  // the store goes, closing the connection
    return store;
}

// sqlite3_errmsg describes the latest call on the connection, so this must follow the failed call
// directly.
StoreError VTSyncStoreLite::lastError() const {
    const char* message = db_ ? sqlite3_errmsg(db_) : nullptr;
    return StoreError::sql(message && *message ? message : "unknown error");
}

StoreResult<void> VTSyncStoreLite::exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
    std::string text = message ? message : sql;
    sqlite3_free(message);
    return StoreError::sql(std::move(text));
}

// On success the StoreStatement takes over the raw handle and finalizes it. On failure the handle
// is null, and finalizing null leaves the connection's message for lastError.
StoreResult<StoreStatement> VTSyncStoreLite::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return lastError();
    }
    return StoreStatement(statement);
}

// The caller keeps the statement, so it is still open when lastError reads the message. A returned
// row counts as success, and so does an update or delete that matches no row.
StoreResult<void> VTSyncStoreLite::write(StoreStatement& statement) {
    const int rc = statement.step();
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return {};
    return lastError();
}

StoreResult<void> VTSyncStoreLite::configure() {
    for (const char* pragma : {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=NORMAL;", "PRAGMA foreign_keys=ON;"})
        if (auto done = exec(pragma); !done) return done;
    return createSchema();
}

// CREATE TABLE IF NOT EXISTS leaves an older table as it is, so columns such a table may lack are
// added right after it. Tables come before the indexes on them. The steps can be repeated, so this
// runs at each open.
StoreResult<void> VTSyncStoreLite::createSchema() {
    if (auto r = exec(syncsql::createFolders); !r) return r;
    if (auto r = ensureColumn("zoneName", "folders", "TEXT NOT NULL DEFAULT ''"); !r) return r;
    if (auto r = exec(syncsql::createAssets); !r) return r;
    if (auto r = ensureColumn("thumbTiersUploaded", "assets", "INTEGER NOT NULL DEFAULT 0"); !r) return r;
    for (const char* sql : {syncsql::createMeta, syncsql::createIndexFolder, syncsql::createIndexPath,
                            syncsql::createIndexFingerprint, syncsql::createMissedRecords,
                            syncsql::createIndexMissedFingerprint, syncsql::createDocumentsOnServer})
        if (auto r = exec(sql); !r) return r;
    return {};
}

StoreResult<void> VTSyncStoreLite::ensureColumn(const std::string& column, const std::string& table,
                                                const std::string& declaration) {
    auto info = prepare("PRAGMA table_info(" + table + ");");
    if (!info) return info.error();
    while (info->step() == SQLITE_ROW)
        if (info->columnText(1) == column) return {};
    return exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + declaration + ";");
}

// MARK: transactions

StoreResult<void> VTSyncStoreLite::begin() {
    // IMMEDIATE takes the write lock now, so a competing writer shows up here rather than at the
    // first write. The transaction belongs to the connection: calls from any thread before commit
    // are part of it, and a second begin fails.
    return onQueue([&] { return exec("BEGIN IMMEDIATE;"); });
}

StoreResult<void> VTSyncStoreLite::commit() {
    return onQueue([&] { return exec("COMMIT;"); });
}

void VTSyncStoreLite::rollback() {
    queue_->sync([&] {
        // Autocommit is 0 only while a transaction is open, so rollback may be called after a
        // failed begin or when SQLite has already rolled back by itself.
        if (db_ && sqlite3_get_autocommit(db_) == 0) (void)exec("ROLLBACK;");
    });
}

// MARK: meta

StoreResult<std::optional<Bytes>> VTSyncStoreLite::metaValue(const std::string& key) {
    // A missing key and a stored empty value both give nothing, since columnBlob does not tell an
    // empty blob from NULL.
    return onQueue([&]() -> StoreResult<std::optional<Bytes>> {
        auto s = prepare(syncsql::metaGet);
        if (!s) return s.error();
        s->text(1, key);
        if (s->step() != SQLITE_ROW) return std::optional<Bytes>();
        return s->columnBlob(0);
    });
}

StoreResult<void> VTSyncStoreLite::setMetaValue(const std::optional<Bytes>& value, const std::string& key) {
    return onQueue([&]() -> StoreResult<void> {
        // No value means the key is deleted; deleting a key that is not there succeeds.
        auto s = prepare(value ? syncsql::metaPut : syncsql::metaDel);
        if (!s) return s.error();
        s->text(1, key);
        if (value) s->blob(2, *value);
        return write(*s);
    });
}

// MARK: folders

StoreResult<void> VTSyncStoreLite::upsertFolder(const FolderRow& row) {
    // For a folder already stored, row.zoneName is bound but not applied; setZoneName changes it.
    return onQueue([&]() -> StoreResult<void> {
        auto s = prepare(syncsql::folderUpsert);
        if (!s) return s.error();
        s->uuid(1, row.folderID);
        s->text(2, row.macPath);
        s->text(3, row.displayPath);
        s->text(4, row.rootName);
        s->text(5, row.zoneName);
        return write(*s);
    });
}

StoreResult<std::optional<VTSyncStoreLite::FolderRow>> VTSyncStoreLite::folder(const UUID& folderID) {
    return onQueue([&]() -> StoreResult<std::optional<FolderRow>> {
        auto s = prepare(syncsql::folderByID);
        if (!s) return s.error();
        s->uuid(1, folderID);
        if (s->step() != SQLITE_ROW) return std::optional<FolderRow>();
        return s->folderRow();
    });
}

StoreResult<std::optional<VTSyncStoreLite::FolderRow>> VTSyncStoreLite::folderWithMacPath(const std::string& macPath) {
    return onQueue([&]() -> StoreResult<std::optional<FolderRow>> {
        auto s = prepare(syncsql::folderByMacPath);
        if (!s) return s.error();
        s->text(1, macPath);
        if (s->step() != SQLITE_ROW) return std::optional<FolderRow>();
        return s->folderRow();
    });
}

StoreResult<std::vector<VTSyncStoreLite::FolderRow>> VTSyncStoreLite::readFolders(const std::string& sql,
                                                                                   const std::string& parameter) {
    return onQueue([&]() -> StoreResult<std::vector<FolderRow>> {
        auto s = prepare(sql);
        if (!s) return s.error();
        // folderAll has no placeholder, and binding to it would be an error, so parameter is
        // ignored there.
        if (sqlite3_bind_parameter_count(s->handle()) > 0) s->text(1, parameter);
        std::vector<FolderRow> rows;
        while (s->step() == SQLITE_ROW)
            if (auto row = s->folderRow()) rows.push_back(std::move(*row));
        return rows;
    });
}

StoreResult<std::vector<VTSyncStoreLite::FolderRow>> VTSyncStoreLite::allFolders() {
    return readFolders(syncsql::folderAll, {});
}

StoreResult<std::vector<VTSyncStoreLite::FolderRow>> VTSyncStoreLite::foldersInZone(const std::string& zoneName) {
    // folderRow reports an empty stored zone as the library zone, so a search for that zone must
    // match the empty text too. The name itself is bound, not joined into the SQL.
    const std::string condition =
        zoneName == VTSchema::libraryZoneName ? " WHERE zoneName = ? OR zoneName = '' " : " WHERE zoneName = ? ";
    return readFolders(std::string(syncsql::folderSelect) + condition + "ORDER BY displayPath;", zoneName);
}

StoreResult<std::vector<VTSyncStoreLite::FolderRow>> VTSyncStoreLite::subfolders(const FolderRow& folder,
                                                                                  bool includingItself) {
    // The query narrows to the root and isWithin then compares whole components; a text prefix
    // test would also let "Trips/Rome2" in under "Trips/Rome".
    auto rows = readFolders(syncsql::foldersOfRoot, folder.rootName);
    if (!rows) return rows;
    std::vector<FolderRow> kept;
    for (auto& row : *rows)
        if (VTFolderTree::isWithin(row, folder, includingItself)) kept.push_back(std::move(row));
    return VTFolderTree::sortedRows(std::move(kept));
}

// Finds the nearest shared folder above this one. For "A/B/C" with shared folders "A" and "A/B",
// the depths are 1 and 2 and "A/B" wins; of two equally deep, the first read stays.
StoreResult<std::optional<VTSyncStoreLite::FolderRow>> VTSyncStoreLite::enclosingSharedFolder(const FolderRow& folder) {
    auto rows = readFolders(syncsql::foldersOfRoot, folder.rootName);
    if (!rows) return rows.error();
    const auto components = VTFolderTree::pathComponents(folder.displayPath);
    std::optional<FolderRow> best;
    std::size_t bestDepth = 0;
    for (auto& row : *rows) {
        if (row.folderID == folder.folderID || !VTSchema::isSharedFolderZone(row.zoneName)) continue;
        const auto candidate = VTFolderTree::pathComponents(row.displayPath);
        if (!VTFolderTree::isStrictDescendant(components, candidate)) continue;
        if (!best || candidate.size() > bestDepth) {
            bestDepth = candidate.size();
            best = std::move(row);
        }
    }
    return best;
}

StoreResult<void> VTSyncStoreLite::setZoneName(const std::string& zoneName, const UUID& folderID) {
    return onQueue([&]() -> StoreResult<void> {
        auto s = prepare(syncsql::setZone);
        if (!s) return s.error();
        s->text(1, zoneName);
        s->uuid(2, folderID);
        return write(*s);
    });
}

StoreResult<void> VTSyncStoreLite::deleteFolder(const UUID& folderID) {
    // One savepoint, valid inside or outside a caller's transaction: a folder row never
    // stays behind without its photo rows, nor the other way round.
    return onQueue([&]() -> StoreResult<void> {
        // Outside a transaction the savepoint opens one; inside, it nests, and the caller's commit
        // still decides.
        if (auto r = exec("SAVEPOINT deleteFolder;"); !r) return r;
        StoreResult<void> result;
        for (const char* sql : {syncsql::deleteFolderAssets, syncsql::deleteFolder}) {
            auto s = prepare(sql);
            if (!s) {
                result = s.error();
                break;
            }
            s->uuid(1, folderID);
            result = write(*s);
            if (!result) break;
        }
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must follow in
        // both cases. result has its own copy of the message, which these calls cannot change.
        if (!result) (void)exec("ROLLBACK TO deleteFolder;");
        (void)exec("RELEASE deleteFolder;");
        return result;
    });
}

// MARK: assets

StoreResult<void> VTSyncStoreLite::upsertAsset(const AssetRow& row) {
    // Parameter n here is column n - 1 in assetRow. The whole row is written, so a row read before
    // a markPending call and stored after it puts the old mask back.
    return onQueue([&]() -> StoreResult<void> {
        auto s = prepare(syncsql::assetUpsert);
        if (!s) return s.error();
        s->uuid(1, row.assetID);
        s->uuid(2, row.folderID);
        s->text(3, row.relativePath);
        s->text(4, row.rootPath);
        s->integer(5, row.byteSize);
        s->date(6, row.fileModifiedAt);
        s->text(7, row.fingerprint);
        s->text(8, row.xmpDigest);
        s->date(9, row.xmpModifiedAt);
        s->date(10, row.thumbUploadedForMtime);
        s->date(11, row.proxyUploadedForMtime);
        s->integer(12, row.thumbTiersUploaded);
        s->integer(13, row.pendingMask);
        s->text(14, row.recordChangeTag);
        return write(*s);
    });
}

StoreResult<std::optional<VTSyncStoreLite::AssetRow>> VTSyncStoreLite::asset(const UUID& assetID) {
    return onQueue([&]() -> StoreResult<std::optional<AssetRow>> {
        auto s = prepare(syncsql::assetByID);
        if (!s) return s.error();
        s->uuid(1, assetID);
        if (s->step() != SQLITE_ROW) return std::optional<AssetRow>();
        return s->assetRow();
    });
}

StoreResult<std::optional<VTSyncStoreLite::AssetRow>> VTSyncStoreLite::assetAtPath(const std::string& rootPath,
                                                                                   const std::string& relativePath) {
    return onQueue([&]() -> StoreResult<std::optional<AssetRow>> {
        auto s = prepare(syncsql::assetAtPath);
        if (!s) return s.error();
        s->text(1, rootPath);
        s->text(2, relativePath);
        if (s->step() != SQLITE_ROW) return std::optional<AssetRow>();
        return s->assetRow();
    });
}

// Shared by the list queries: bind fills the placeholders once, on the queue, before the first
// step. Rows with an ID that does not parse are left out.
template <class Bind>
StoreResult<std::vector<VTSyncStoreLite::AssetRow>> VTSyncStoreLite::readAssets(const char* sql, Bind bind) {
    return onQueue([&]() -> StoreResult<std::vector<AssetRow>> {
        auto s = prepare(sql);
        if (!s) return s.error();
        bind(*s);
        std::vector<AssetRow> rows;
        while (s->step() == SQLITE_ROW)
            if (auto row = s->assetRow()) rows.push_back(std::move(*row));
        return rows;
    });
}

// For statements that return no rows. Success says the statement ran, not that a row matched:
// marking an unknown asset succeeds and changes nothing.
template <class Bind>
StoreResult<void> VTSyncStoreLite::run(const char* sql, Bind bind) {
    return onQueue([&]() -> StoreResult<void> {
        auto s = prepare(sql);
        if (!s) return s.error();
        bind(*s);
        return write(*s);
    });
}

StoreResult<std::vector<VTSyncStoreLite::AssetRow>> VTSyncStoreLite::assetsWithFingerprint(const std::string& fingerprint) {
    return readAssets(syncsql::assetsByFingerprint, [&](StoreStatement& s) { s.text(1, fingerprint); });
}

StoreResult<std::vector<VTSyncStoreLite::AssetRow>> VTSyncStoreLite::assetsInFolder(const UUID& folderID) {
    return readAssets(syncsql::assetsInFolder, [&](StoreStatement& s) { s.uuid(1, folderID); });
}

StoreResult<std::vector<VTSyncStoreLite::AssetRow>> VTSyncStoreLite::pendingAssets(std::int64_t limit) {
    return readAssets(syncsql::assetsPending, [&](StoreStatement& s) { s.integer(1, limit); });
}

StoreResult<void> VTSyncStoreLite::markPending(std::int64_t bits, const UUID& assetID) {
    return run(syncsql::markPending, [&](StoreStatement& s) {
        s.integer(1, bits);
        s.uuid(2, assetID);
    });
}

StoreResult<void> VTSyncStoreLite::clearPending(std::int64_t bits, const UUID& assetID) {
    // The mask is changed in one statement, so a different bit marked between the caller's read
    // and this call is kept.
    return run(syncsql::clearPending, [&](StoreStatement& s) {
        s.integer(1, bits);
        s.uuid(2, assetID);
    });
}

StoreResult<void> VTSyncStoreLite::setXMPDigest(const std::string& digest, const std::optional<Date>& modifiedAt,
                                                const UUID& assetID) {
    // Digest and date change together; a missing date is stored as NULL, replacing an earlier one.
    return run(syncsql::setXMP, [&](StoreStatement& s) {
        s.text(1, digest);
        s.date(2, modifiedAt);
        s.uuid(3, assetID);
    });
}

StoreResult<void> VTSyncStoreLite::setRecordChangeTag(const std::optional<std::string>& tag, const UUID& assetID) {
    return run(syncsql::setTag, [&](StoreStatement& s) {
        s.text(1, tag);
        s.uuid(2, assetID);
    });
}

StoreResult<void> VTSyncStoreLite::deleteAsset(const UUID& assetID) {
    return run(syncsql::deleteAsset, [&](StoreStatement& s) { s.uuid(1, assetID); });
}

// MARK: missed records

StoreResult<void> VTSyncStoreLite::noteMissedRecord(const MissedRecord& record) {
    // Noting a record again clears its recheck mark, so a record fetched again and missed again
    // stops waiting.
    return run(syncsql::missedNote, [&](StoreStatement& s) {
        s.uuid(1, record.assetID);
        s.text(2, record.zoneName);
        s.text(3, record.fingerprint);
    });
}

StoreResult<void> VTSyncStoreLite::forgetMissedRecord(const UUID& assetID, const std::string& zoneName) {
    return run(syncsql::missedForget, [&](StoreStatement& s) {
        s.uuid(1, assetID);
        s.text(2, zoneName);
    });
}

StoreResult<void> VTSyncStoreLite::forgetMissedRecords(const UUID& assetID) {
    return run(syncsql::missedForgetAsset, [&](StoreStatement& s) { s.uuid(1, assetID); });
}

StoreResult<std::int64_t> VTSyncStoreLite::markMissedRecordsForRecheck(const std::string& fingerprint) {
    return onQueue([&]() -> StoreResult<std::int64_t> {
        auto s = prepare(syncsql::missedMarkRecheck);
        if (!s) return s.error();
        s->text(1, fingerprint);
        if (auto written = write(*s); !written) return written.error();
        // sqlite3_changes reports the latest write on the connection, so it is read inside the
        // same body, where no other queued call can come between. It counts newly marked rows, 0
        // for an empty fingerprint.
        return static_cast<std::int64_t>(sqlite3_changes(db_));
    });
}

// Reading does not clear the mark: a record is returned again until it is noted anew, forgotten,
// or removed by resetAll.
StoreResult<std::vector<VTSyncStoreLite::MissedRecord>> VTSyncStoreLite::missedRecordsToRecheck() {
    return onQueue([&]() -> StoreResult<std::vector<MissedRecord>> {
        auto s = prepare(syncsql::missedToRecheck);
        if (!s) return s.error();
        std::vector<MissedRecord> records;
        while (s->step() == SQLITE_ROW)
            if (auto id = UUID::parse(s->columnText(0))) records.push_back({*id, s->columnText(1), s->columnText(2)});
        return records;
    });
}

StoreResult<std::int64_t> VTSyncStoreLite::missedRecordCount() {
    return onQueue([&]() -> StoreResult<std::int64_t> {
        auto s = prepare(syncsql::missedCount);
        if (!s) return s.error();
        // COUNT(*) yields one row even for an empty table, so having no row means the step failed.
        if (s->step() != SQLITE_ROW) return lastError();
        return static_cast<std::int64_t>(sqlite3_column_int64(s->handle(), 0));
    });
}

// MARK: documents on the server

StoreResult<void> VTSyncStoreLite::setDocumentReachedServer(const UUID& assetID, Date reachedAt) {
    // A later call replaces the stored time, even with an earlier one.
    return run(syncsql::documentReachedPut, [&](StoreStatement& s) {
        s.uuid(1, assetID);
        s.date(2, reachedAt);
    });
}

StoreResult<std::optional<Date>> VTSyncStoreLite::documentReachedServer(const UUID& assetID) {
    return onQueue([&]() -> StoreResult<std::optional<Date>> {
        auto s = prepare(syncsql::documentReachedGet);
        if (!s) return s.error();
        s->uuid(1, assetID);
        if (s->step() != SQLITE_ROW) return std::optional<Date>();
        return s->optionalDate(0);
    });
}

// Empties the tables but keeps the schema and the meta entry under deviceUUIDKey. The first
// failing DELETE ends the run; unless begin has opened a transaction, each DELETE commits on its
// own. exec binds nothing, so the key is quoted into the SQL.
StoreResult<void> VTSyncStoreLite::resetAll() {
    return onQueue([&]() -> StoreResult<void> {
        for (const std::string& sql : {std::string("DELETE FROM assets;"), std::string("DELETE FROM folders;"),
                                      std::string("DELETE FROM missedRecords;"),
                                      std::string("DELETE FROM documentsOnServer;"),
                                      "DELETE FROM meta WHERE key <> '" + std::string(deviceUUIDKey) + "';"})
            if (auto r = exec(sql); !r) return r;
        return {};
    });
}

}  // namespace vt
