// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Store/SyncStore.h"

#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/PrivateFiles.h"
#include "Platform/System/ProcessLock.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/VTSchema.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

// The instance sits in a shared_ptr because performAsync() takes a weak reference to the store,
// which works only for an object that a shared_ptr owns.
SyncStore& SyncStore::shared() {
    // Never destroyed: queued writes may still run while the process exits.
    static platform::detail::NoDestructor<std::shared_ptr<SyncStore>> instance(std::make_shared<SyncStore>());
    return **instance;
}

fs::path SyncStore::syncDirectory() { return platform::Paths::appSupportFolder() / "sync"; }

// Neither touches the disk nor takes the lock; that waits for the first open(). An absent
// directory stays absent here and is resolved only then.
SyncStore::SyncStore(std::optional<fs::path> directory)
    : directory_(std::move(directory)), io_(platform::DispatchQueue::serial(queueLabel, platform::QoS::utility)) {}

// The database closes before the lock is released, so no other process can take the folder while
// this one still has the file open. Left to themselves the members would go in reverse order of
// declaration, lock_ first.
SyncStore::~SyncStore() {
    lite_.reset();
    lock_.reset();
}

// Returns nothing on success, with the lock kept in lock_ for as long as the store is open. On
// failure the local lock object is dropped and lock_ is left as it was. The lock file lives inside
// the folder, so open() makes the folder first.
std::optional<Error> SyncStore::lockFolder(const fs::path& folder) {
    // One process per sync folder: two writers would each clear the other's pending bits.
    const fs::path file = folder / lockFileName;
    auto lock = std::make_unique<platform::ProcessLock>(file);
    switch (lock->tryAcquire()) {
    case platform::ProcessLock::Attempt::acquired:
        lock_ = std::move(lock);
        return std::nullopt;
    case platform::ProcessLock::Attempt::heldByAnother:
        // This code is what isHeldElsewhere() recognises, and through it what keeps open() from
        // remembering the failure.
        return Error{EWOULDBLOCK, folder.string() + " is in use by another process already"};
    case platform::ProcessLock::Attempt::unavailable: break;
    }
    // Copied at once, because building the message below may itself change errno.
    const int code = errno;
    return Error{code, "cannot lock " + file.string() + ": " + std::strerror(code)};
}

// Goes by the code alone. Errors from the database are given code 0 by toError(), so they do not
// match.
bool SyncStore::isHeldElsewhere(const Error& error) { return error.code == EWOULDBLOCK; }

// Waiting on a serial queue from a body already running on it would deadlock, hence the inline
// branch. Both branches return only after the work is done, so withOpenStore() can capture its
// locals by reference.
void SyncStore::runOnStoreQueue(const std::function<void()>& work) {
    // A body already on the store queue runs nested operations inline.
    if (io_->isCurrent()) work();
    else io_->sync(work);
}

// Tries in order the store already open, the remembered failure, then folder, lock and database.
// The pointer handed back stays owned by lite_, so callers must not keep it beyond the life of the
// store.
Result<VTSyncStoreLite*> SyncStore::open() {
    if (lite_) return lite_.get();
    if (didAttemptOpen_ && openFailure_) return *openFailure_;
    didAttemptOpen_ = true;

    const fs::path folder = directory_.value_or(syncDirectory());
    std::optional<Error> failure;
    // The chain stops at the first step that fails. Note the opposite senses: an empty result from
    // makeFolder() is a failure, while a value from lockFolder() is one.
    if (auto made = platform::PrivateFiles::makeFolder(folder); !made) {
        failure = Error{made.error().code, "cannot make " + folder.string() + ": " + made.error().message};
    } else if (auto locked = lockFolder(folder)) {
        failure = std::move(locked);
    } else {
        auto opened = VTSyncStoreLite::open(folder / databaseFileName, databaseQueueLabel);
        if (opened) {
            lite_ = std::move(opened).value();
            VT_BLOG("🗄️ SyncStore: opened " + (folder / databaseFileName).string());
            return lite_.get();
        }
        failure = toError(opened.error());
        // A failed open is remembered and not tried again here, so keeping the lock would only
        // shut other processes out of the folder.
        lock_.reset();
    }
    if (isHeldElsewhere(*failure)) {
        // Not remembered: the other process (the sync tool) ends, and the next use opens.
        didAttemptOpen_ = false;
        VT_BLOG("🗄️ SyncStore: " + failure->message + " — trying again once it is free");
        return *failure;
    }
    // From here on each call returns this same error without touching the disk.
    openFailure_ = failure;
    VT_BLOG("🗄️ SyncStore: opening FAILED — " + failure->message + ". Sync stays off.");
    return *failure;
}

// A failure to open and a failure of the body end in the same log line; the caller learns of
// neither, so work whose outcome matters belongs in withOpenStore().
void SyncStore::performAsync(std::function<StoreResult<void>(VTSyncStoreLite&)> body) {
    io_->async([weak = weak_from_this(), body = std::move(body)] {
        // The strong reference is held until the block ends, so the store cannot be destroyed
        // while the body uses it.
        auto self = weak.lock();
        if (!self) return;
        auto lite = self->open();
        std::optional<Error> failure;
        if (!lite) failure = lite.error();
        else if (auto done = body(**lite); !done) failure = toError(done.error());
        if (failure) VT_BLOG("🗄️ SyncStore: operation failed — " + failure->message);
    });
}

// Reading and creating happen in one body on the serial queue, so two callers in this process
// cannot each make an identity of their own.
Result<UUID> SyncStore::deviceUUID() {
    return withOpenStore([](VTSyncStoreLite& lite) -> StoreResult<UUID> {
        auto stored = lite.metaValue(VTSyncStoreLite::deviceUUIDKey);
        // A failed read is passed on rather than treated as a missing value; otherwise a passing
        // error would replace the installation's identity.
        if (!stored) return stored.error();
        if (*stored) {
            const Bytes& bytes = **stored;
            if (auto uuid = UUID::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
                return *uuid;
        }
        const UUID fresh = UUID::random();
        const std::string text = fresh.string();
        // If the write fails the new UUID is not returned, so no caller works with an identity
        // that the next start would not find.
        if (auto written = lite.setMetaValue(Bytes(text.begin(), text.end()), VTSyncStoreLite::deviceUUIDKey); !written)
            return written.error();
        return fresh;
    });
}

// A caller cannot tell a state that was never saved from one that could not be read.
std::optional<Bytes> SyncStore::engineState() {
    auto state = withOpenStore([](VTSyncStoreLite& lite) { return lite.metaValue("engineState"); });
    return state ? *state : std::nullopt;
}

bool SyncStore::flag(const std::string& key) {
    auto value = withOpenStore([&](VTSyncStoreLite& lite) { return lite.metaValue(key); });
    // Three tests: the read succeeded, a value exists, and it has at least one byte. The byte
    // itself is not looked at, so a stored '0' would count as set.
    return value && *value && !(*value)->empty();
}

Result<void> SyncStore::setFlag(const std::string& key, bool on) {
    // Off therefore passes no value at all instead of a '0'.
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.setMetaValue(on ? std::optional<Bytes>(Bytes{'1'}) : std::nullopt, key); });
}

// Like the forwarding methods below, this waits for the store queue and is a separate step on it.
// Other queued work may run between two such calls; steps that belong together go into one
// withOpenStore() body.
Result<std::optional<SyncStore::FolderRow>> SyncStore::folder(const UUID& folderID) {
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.folder(folderID); });
}

Result<std::optional<SyncStore::FolderRow>> SyncStore::folderWithMacPath(const std::string& macPath) {
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.folderWithMacPath(macPath); });
}

Result<std::vector<SyncStore::FolderRow>> SyncStore::allFolders() {
    return withOpenStore([](VTSyncStoreLite& lite) { return lite.allFolders(); });
}

Result<std::vector<SyncStore::FolderRow>> SyncStore::foldersInZone(const std::string& zoneName) {
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.foldersInZone(zoneName); });
}

Result<std::vector<SyncStore::FolderRow>> SyncStore::subfolders(const FolderRow& folder, bool includingItself) {
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.subfolders(folder, includingItself); });
}

Result<std::optional<SyncStore::FolderRow>> SyncStore::enclosingSharedFolder(const FolderRow& folder) {
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.enclosingSharedFolder(folder); });
}

Result<void> SyncStore::setZoneName(const std::string& zoneName, const UUID& folderID) {
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.setZoneName(zoneName, folderID); });
}

Result<std::optional<SyncStore::AssetRow>> SyncStore::asset(const UUID& assetID) {
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.asset(assetID); });
}

Result<std::vector<SyncStore::AssetRow>> SyncStore::assetsInFolder(const UUID& folderID) {
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.assetsInFolder(folderID); });
}

Result<std::vector<SyncStore::AssetRow>> SyncStore::pendingAssets(std::int64_t limit) {
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.pendingAssets(limit); });
}

Result<void> SyncStore::upsertAsset(const AssetRow& row) {
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.upsertAsset(row); });
}

Result<void> SyncStore::deleteAsset(const UUID& assetID) {
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.deleteAsset(assetID); });
}

Result<void> SyncStore::noteMissedRecord(const VTSyncStoreLite::MissedRecord& record) {
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.noteMissedRecord(record); });
}

Result<void> SyncStore::forgetMissedRecord(const UUID& assetID, const std::string& zoneName) {
    return withOpenStore([&](VTSyncStoreLite& lite) { return lite.forgetMissedRecord(assetID, zoneName); });
}

Result<std::vector<VTSyncStoreLite::MissedRecord>> SyncStore::missedRecordsToRecheck() {
    return withOpenStore([](VTSyncStoreLite& lite) { return lite.missedRecordsToRecheck(); });
}

namespace {

// One key per folder, built in one place so that the reader below and applyScanDelta() address the
// same value.
std::string levelChangesKey(const UUID& folderID) { return "levelChangesReadTo." + folderID.string(); }

}  // namespace

// An error means the read failed; an empty optional means that nothing is stored for the folder.
Result<std::optional<std::string>> SyncStore::levelChangesReadTo(const UUID& folderID) {
    auto value = withOpenStore([&](VTSyncStoreLite& lite) { return lite.metaValue(levelChangesKey(folderID)); });
    if (!value) return value.error();
    if (!*value) return std::optional<std::string>();
    return std::optional<std::string>(std::string((*value)->begin(), (*value)->end()));
}

// If begin() fails there is nothing to undo and its error is returned directly. After that the
// inner lambda may leave at any failed step, and the single check behind it rolls back.
Result<ScanApplyCounts> SyncStore::applyScanDelta(const ScanDelta& delta) {
    return withOpenStore([&](VTSyncStoreLite& lite) -> StoreResult<ScanApplyCounts> {
        if (auto began = lite.begin(); !began) return began.error();
        auto write = [&]() -> StoreResult<ScanApplyCounts> {
            ScanApplyCounts counts;
            if (auto r = lite.upsertFolder(delta.folder); !r) return r.error();
            for (const ScanEntry& entry : delta.entries) {
                if (auto r = lite.upsertAsset(entry.row); !r) return r.error();
                // The bits are tested independently: 3 (1 + 2) raises both newCount and content.
                // An entry with only the tiers bit, or with none, has its row written but raises
                // no counter.
                const std::int64_t bits = entry.changes.rawValue;
                if (bits & ScanChange::newAsset) ++counts.newCount;
                if (bits & ScanChange::content) ++counts.content;
                if (bits & ScanChange::moved) ++counts.moved;
                if (bits & ScanChange::xmp) ++counts.xmp;
                // A file that is new here, or whose content is, may be the photo of a record
                // fetched before it arrived.
                if ((bits & (ScanChange::newAsset | ScanChange::content | ScanChange::moved)) && !entry.row.fingerprint.empty()) {
                    auto marked = lite.markMissedRecordsForRecheck(entry.row.fingerprint);
                    if (!marked) return marked.error();
                    counts.recordsToRecheck += *marked;
                }
            }
            for (const ScanDeletion& deletion : delta.deleted) {
                if (auto r = lite.deleteAsset(deletion.assetID); !r) return r.error();
                ++counts.deleted;
            }
            // Saved in the same transaction as the rows it belongs to. Stored separately, a
            // failure in between could let the next scan read on past changes whose rows were
            // never written. Without a position in the delta the stored one is left alone.
            if (const auto& readTo = delta.levelChangesReadTo) {
                const auto key = levelChangesKey(delta.folder.folderID);
                if (auto r = lite.setMetaValue(Bytes(readTo->begin(), readTo->end()), key); !r) return r.error();
            }
            if (auto r = lite.commit(); !r) return r.error();
            counts.folderIsNew = delta.folderIsNew;
            return counts;
        };
        auto counts = write();
        // Covers a failed commit as well as a failed write; the partly filled counts are lost with
        // it, since only the error is returned.
        if (!counts) lite.rollback();
        return counts;
    });
}

Result<void> SyncStore::resetAll() {
    return withOpenStore([](VTSyncStoreLite& lite) { return lite.resetAll(); });
}

// Filters a copy of the rows after allFolders() has returned. Folders with an empty zone name are
// left out too, so an ID missing from the map may mean the library zone, no zone yet or an unknown
// folder.
Result<std::map<UUID, std::string>> SyncStore::folderZoneMap() {
    auto folders = allFolders();
    if (!folders) return folders.error();
    std::map<UUID, std::string> zones;
    for (const FolderRow& row : *folders)
        if (!row.zoneName.empty() && row.zoneName != VTSchema::libraryZoneName) zones[row.folderID] = row.zoneName;
    return zones;
}

}  // namespace vt
