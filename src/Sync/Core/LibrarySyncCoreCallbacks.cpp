// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/LibrarySyncCore.h"
#include "Sync/Core/PendingBits.h"

#include "Sync/Engine/SyncEngineController.h"
#include "Sync/Engine/SyncStagingTable.h"
#include "Sync/Staging/AssetRenderPipeline.h"
#include "Sync/Store/SyncStore.h"

#include <filesystem>
#include <system_error>

namespace vt {

using namespace pending_bits;

namespace {


// Turns the engine controller's save, failure and account callbacks into changes of the core's
// bookkeeping, the store's pending bits and the staged files. State owned by the work queue is
// touched there, and callbacks that arrive elsewhere hop to it first. A success takes the
// modification date and tier mask remembered for the send and writes them to the row in a job on
// the store's queue. A failure drops that memory and leaves the pending bits alone, so the photo
// is still owed. Both paths end in a pump, which after a success waits behind the store writes.
std::set<StagedPart> recordParts() {
    auto parts = AssetRenderPipeline::allThumbnailParts();
    parts.insert(StagedPart::xmp());
    return parts;
}

std::string shortID(const UUID& id) { return id.string().substr(0, 8); }

// Runs as a store job, and the first failing write ends it with its error. Without a remembered
// date only the record and xmp bits and the change tag are settled: the thumbnail bit stays set,
// so that debt survives.
StoreResult<void> commitAssetSaved(VTSyncStoreLite& lite, const UUID& id, const std::optional<std::string>& tag,
                                   const std::optional<Date>& mtime, const std::optional<std::int64_t>& tiers,
                                   const AssetRenderPipeline& pipeline) {
    if (auto done = lite.clearPending(kRecordBit | kXMPBit, id); !done) return done;
    if (auto done = lite.setRecordChangeTag(tag, id); !done) return done;
    if (!mtime) return {};
    // The row is read after the two writes above because upsertAsset is handed a whole row: a copy
    // read earlier would carry the old bits and change tag.
    auto row = lite.asset(id);
    if (!row) return row.error();
    if (!*row) return {};
    VTSyncStoreLite::AssetRow updated = **row;
    updated.thumbUploadedForMtime = mtime;
    // Levels add up over several sends: with 3 recorded and 4 sent now, 3 | 4 gives 7. Assigning
    // instead would forget the levels sent before.
    updated.thumbTiersUploaded |= tiers.value_or(0);
    updated.pendingMask &= ~kThumbBit;
    if (auto done = lite.upsertAsset(updated); !done) return done;
    // A level the cache wrote after the photo was staged was noted while it still owed its
    // thumbnails, and a scan meanwhile passed the note by: noted again, the next scan looks.
    const std::int64_t notSent = VTSyncStoreLite::ThumbTier::all & ~updated.thumbTiersUploaded;
    if (notSent != 0) pipeline.noteTiersToLookAt(std::filesystem::path(updated.rootPath) / updated.relativePath, notSent);
    return {};
}

// The row gets the date remembered for the send, not the file's date now, so a file changed during
// the upload does not pass as sent. Without a date only the proxy bit is cleared.
StoreResult<void> commitProxySaved(VTSyncStoreLite& lite, const UUID& id, const std::optional<Date>& mtime) {
    if (auto done = lite.clearPending(kProxyBit, id); !done) return done;
    if (!mtime) return {};
    auto row = lite.asset(id);
    if (!row) return row.error();
    if (!*row) return {};
    VTSyncStoreLite::AssetRow updated = **row;
    updated.proxyUploadedForMtime = mtime;
    return lite.upsertAsset(updated);
}

// Reads and removes in one step, so a second callback for the same ID finds nothing and writes no
// date. The value is copied first because erase invalidates the iterator.
template <class Map>
auto take(Map& map, const UUID& id) -> std::optional<typename Map::mapped_type> {
    const auto found = map.find(id);
    if (found == map.end()) return std::nullopt;
    auto value = found->second;
    map.erase(found);
    return value;
}

}  // namespace

// The core is locked twice: once to reach its queue, and again when the job runs. The waiting job
// holds only the weak pointer, so it does not prolong the core's life.
void LibrarySyncCore::hopToWork(const std::weak_ptr<LibrarySyncCore>& core, const UUID& id,
                                std::function<void(LibrarySyncCore&, const UUID&)> body) {
    auto strong = core.lock();
    if (!strong) return;
    strong->work_->async([core, id, body = std::move(body)] {
        if (auto again = core.lock()) body(*again, id);
    });
}

// Needs a core already owned by a shared_ptr, since weak_from_this is empty before that. Handlers
// that go through hopToWork run wholly on work(); the others start on the engine's thread and hop
// themselves where they touch queue state.
void LibrarySyncCore::installEngineCallbacks() {
    const std::weak_ptr<LibrarySyncCore> weak = weak_from_this();
    SyncEngineController& engine = *context_.controller;
    engine.onActivityChanged = [weak](const Activity& activity) {
        if (auto core = weak.lock()) core->forwardActivity(activity);
    };
    engine.onAssetSaved = [weak](const UUID& id, const std::optional<std::string>& tag) {
        hopToWork(weak, id, [tag](LibrarySyncCore& core, const UUID& id) { core.assetSaved(id, tag); });
    };
    engine.onAssetSaveFailed = [weak](const UUID& id, const cloud::CloudError& error) {
        if (auto core = weak.lock()) core->assetSaveFailed(id, error);
    };
    engine.onFolderSaved = [weak](const UUID& id) {
        if (auto core = weak.lock()) core->folderSaved(id);
    };
    engine.onProxySaved = [weak](const UUID& id) {
        hopToWork(weak, id, [](LibrarySyncCore& core, const UUID& id) { core.proxySaved(id); });
    };
    engine.onProxySaveFailed = [weak](const UUID& id, const cloud::CloudError& error) {
        if (auto core = weak.lock()) core->proxySaveFailed(id, error);
    };
    engine.onPayloadMissing = [weak](const UUID& id) {
        hopToWork(weak, id, [](LibrarySyncCore& core, const UUID& id) { core.enqueueAndPump(id); });
    };
    engine.onAccountSignedOut = [weak] {
        // The body ignores the ID; an empty one only satisfies hopToWork's signature.
        hopToWork(weak, UUID{}, [](LibrarySyncCore& core, const UUID&) { core.resetAfterSignOut(); });
    };
}

// The lock is needed because assetSaved clears the same text from work(). It is released before
// onActivity runs, so a handler may call back into the core without deadlocking on it.
void LibrarySyncCore::forwardActivity(const Activity& activity) {
    if (activity.kind == Activity::Kind::failed) {
        std::lock_guard guard(engineFailureLock_);
        engineFailure_ = activity.message;
    }
    if (onActivity) onActivity(activity);
}

void LibrarySyncCore::pumpAfterStoreWrites() {
    // Store writes run later on the store's queue; pumping before they land would find the
    // bits a save just cleared and send the photo again.
    context_.store->performAsync([weak = weak_from_this()](VTSyncStoreLite&) -> StoreResult<void> {
        // This store job writes nothing. It only marks the point behind the earlier writes, from
        // which the pump is queued back on work().
        if (auto core = weak.lock())
            core->work_->async([weak] {
                if (auto again = weak.lock()) again->pumpOutbox();
            });
        return {};
    });
}

// The remembered values are taken here, on work(), and copied into the store job, which runs on
// another queue and must not touch the maps.
void LibrarySyncCore::assetSaved(const UUID& assetID, const std::optional<std::string>& changeTag) {
    const auto mtime = take(sentThumbMtime_, assetID);
    const auto tiers = take(sentThumbTiers_, assetID);
    sendFailures_.erase(assetID);
    {
        std::lock_guard guard(engineFailureLock_);
        engineFailure_.clear();
    }
    resetRecoveryRetry();
    context_.store->performAsync([assetID, changeTag, mtime, tiers, pipeline = context_.pipeline](VTSyncStoreLite& lite) {
        return commitAssetSaved(lite, assetID, changeTag, mtime, tiers, *pipeline);
    });
    // The proxy is not among these parts: it is saved separately, and proxySaved removes its
    // staged file.
    context_.pipeline->removeStaged(recordParts(), assetID);
    pumpAfterStoreWrites();
}

// The staged record is dropped at once on the caller's thread; the rest waits for work(). This job
// holds the core strongly, so it runs even if other owners let go. The reason is stored before
// forgetAssetSend pumps.
void LibrarySyncCore::assetSaveFailed(const UUID& assetID, const cloud::CloudError& error) {
    staging().removeAsset(assetID);
    log("☁️ Sync: photo " + shortID(assetID) + " not sent — " + error.description);
    work_->async([core = shared_from_this(), assetID, why = error.description] {
        core->sendFailures_[assetID] = why;
        core->forgetAssetSend(assetID);
    });
}

// Forgetting the announced proxy matters too: the record that promised it did not go through, so a
// proxy saved later must cause the record to be sent again.
void LibrarySyncCore::forgetAssetSend(const UUID& assetID) {
    sentThumbMtime_.erase(assetID);
    sentThumbTiers_.erase(assetID);
    announcedProxy_.erase(assetID);
    context_.pipeline->removeStaged(recordParts(), assetID);
    pumpOutbox();
}

void LibrarySyncCore::folderSaved(const UUID& folderID) {
    log("☁️ Sync: folder " + shortID(folderID) + " published");
    work_->async([weak = weak_from_this(), folderID] {
        if (auto core = weak.lock()) core->noteFolderMosaicSent(folderID);
    });
}

void LibrarySyncCore::proxySaved(const UUID& assetID) {
    const auto mtime = take(sentProxyMtime_, assetID);
    resetRecoveryRetry();
    context_.store->performAsync(
        [assetID, mtime](VTSyncStoreLite& lite) { return commitProxySaved(lite, assetID, mtime); });
    context_.pipeline->removeStaged({StagedPart::proxy()}, assetID);
    // erase returns how many IDs it removed: 1 means the record already announced the proxy and
    // nothing more is due, 0 leads to the branch below. Its record bit is submitted before
    // pumpAfterStoreWrites, so the pump finds it set.
    if (announcedProxy_.erase(assetID) == 0) {
        // The record that went out said there was no proxy: send it again.
        context_.store->performAsync(
            [assetID](VTSyncStoreLite& lite) { return lite.markPending(kRecordBit, assetID); });
        enqueue(assetID);
    }
    pumpAfterStoreWrites();
}

// Unlike a failed photo, a failed proxy is only logged and leaves no entry in sendFailures_.
void LibrarySyncCore::proxySaveFailed(const UUID& assetID, const cloud::CloudError& error) {
    staging().removeProxy(assetID);
    log("☁️ Sync: proxy of " + shortID(assetID) + " not sent — " + error.description);
    work_->async([core = shared_from_this(), assetID] { core->forgetProxySend(assetID); });
}

void LibrarySyncCore::forgetProxySend(const UUID& assetID) {
    sentProxyMtime_.erase(assetID);
    announcedProxy_.erase(assetID);
    context_.pipeline->removeStaged({StagedPart::proxy()}, assetID);
    pumpOutbox();
}

// A failed database reset is logged and the rest is still cleared. onAccountReset comes last, so
// its listener finds the queues already empty.
void LibrarySyncCore::resetAfterSignOut() {
    if (auto reset = context_.store->resetAll(); !reset)
        log("☁️ Sync: reset failed — " + reset.error().message);
    else
        log("☁️ Sync: local database reset after signing out of the cloud store");
    context_.pipeline->resetStaging();
    // The next account has none of the mosaics this one was sent.
    std::error_code ec;
    // A missing directory sets ec and the loop does not start. Removal has its own error code, so
    // one marker that cannot be deleted does not end the walk.
    for (std::filesystem::directory_iterator it(folderMosaicDirectory(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (it->path().extension() == ".sent") std::filesystem::remove(it->path(), ignored);
    }
    stagedMosaicDigest_.clear();
    clearQueues();
    if (onAccountReset) onAccountReset();
}

}  // namespace vt
