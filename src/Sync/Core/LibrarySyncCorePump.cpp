// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/LibrarySyncCore.h"
#include "Sync/Core/PendingBits.h"

#include "Platform/Files/FileUtil.h"
#include "Sync/Engine/SyncEngineController.h"
#include "Sync/Engine/SyncStagingTable.h"
#include "Sync/Staging/AssetRenderPipeline.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Security/VTSecurityScope.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace vt {

using namespace pending_bits;

// Moves queued work from the outboxes to the sync engine and explains what is still waiting. A
// pump drains folders, deletions and histories, then takes photos within a staging budget: those
// owing previews go to the render pipeline and come back through handleStaged, the others are
// staged and queued at once. Without an engine, a single start is launched away from the work
// queue and the pump runs again after it. The photo queue, its index and the rendering set have no
// lock of their own and are guarded by the work queue.
bool LibrarySyncCore::isOffline(const fs::path& fileURL) const {
    const auto root = volumeRootPath(fileURL);
    // A path without a volume root is never offline; one with a root is offline while that root is
    // not a mounted volume's root.
    return root && !isVolumeRoot(*root);
}

void LibrarySyncCore::pumpOutbox() {
    const bool enabled = isSyncEnabled();
    const bool paused = context_.isPaused && context_.isPaused();
    // The outboxes are left as they are, so a later pump finds the same work.
    if (!enabled || paused || isMaintenanceSuspended()) {
        notifyQueueChanged();
        return;
    }
    SyncEngineController& engine = *context_.controller;
    if (!engine.privateEngine()) {
        // Pumps arriving during a start return here; engineStartFinished pumps once for all of
        // them.
        if (startInFlight_) return;
        startInFlight_ = true;
        startEngineThenPump();
        return;
    }

    while (!folderOutbox_.empty()) {
        const UUID id = folderOutbox_.front();
        folderOutbox_.pop_front();
        engine.queueFolderSave(id);
    }
    while (!deleteOutbox_.empty()) {
        const auto [assetID, folderID] = deleteOutbox_.front();
        deleteOutbox_.pop_front();
        engine.queueAssetDelete(assetID, folderID);
    }
    while (!historyOutbox_.empty()) {
        const UUID id = historyOutbox_.front();
        historyOutbox_.pop_front();
        historyOutboxIndex_.erase(id);
        auto row = context_.store->asset(id);
        // The row supplies the folder ID for the save, so a history whose photo has left the store
        // is dropped from the queue.
        if (!row || !*row) continue;
        auto versions = context_.versionsForSync ? context_.versionsForSync(id) : std::vector<VTHistoryVersion>{};
        if (versions.empty()) continue;
        staging().setHistory(id, VTAssetHistoryRecord(id, std::move(versions), 1));
        engine.queueHistorySave(id, (*row)->folderID);
    }

    int metadataReady = 0;
    int preparing = 0;
    std::optional<UUID> putAside;
    const std::size_t staged = staging().assetCount();
    // Tested before the subtraction: the sizes are unsigned, and a staged count above the limit
    // would wrap round to a huge budget.
    if (staged < stagedAssetLimit) {
        std::size_t budget = stagedAssetLimit - staged;
        while (!outbox_.empty()) {
            const UUID id = outbox_.front();
            outbox_.pop_front();
            // Queue and index must change together, or a later insert would take this ID for one
            // still queued.
            outboxIndex_.erase(id);
            auto read = context_.store->asset(id);
            if (!read || !*read) {
                log("☁️ Sync: " + id.string() + " leaves the queue — it no longer has a row in the store");
                continue;
            }
            const AssetRow& row = **read;
            const std::int64_t mask = row.pendingMask;
            // A row owing neither record nor previews leaves the queue here, without using up
            // budget.
            if (!(mask & (kRecordBit | kThumbBit))) continue;
            const fs::path fileURL = fs::path(row.rootPath) / row.relativePath;
            const bool offline = isOffline(fileURL);
            if (mask & kProxyBit)
                context_.store->performAsync([id](VTSyncStoreLite& lite) { return lite.clearPending(kProxyBit, id); });

            // Previews need the file itself. A photo on an absent volume that owes both record and
            // previews takes the other branch and sends its metadata alone.
            if ((mask & kThumbBit) && !offline) {
                if (rendering_.count(id)) {
                    log("☁️ Sync: " + row.relativePath + " skipped — already being prepared");
                    continue;
                }
                if (!context_.pipeline->reserveSlot(id)) {
                    // No free slot ends the round. The photo goes back after the loop, and
                    // handleStaged pumps again when a render returns.
                    putAside = id;
                    break;
                }
                rendering_.insert(id);
                ++preparing;
                // The result hops to the work queue before it touches rendering_, and the weak
                // references let the core go away during a long render.
                context_.pipeline->submit(id, fileURL, true, false, [weak = weak_from_this()](StagedAsset result) {
                    auto core = weak.lock();
                    if (!core) return;
                    core->work_->async([weak, result = std::move(result)] {
                        if (auto again = weak.lock()) again->handleStaged(result);
                    });
                });
            } else {
                // No tiers are passed, and the unset proxy flag lets the row's earlier upload
                // decide.
                auto record = buildAssetRecord(row, {}, std::nullopt);
                if (!record) continue;
                staging().setAsset(id, std::move(*record));
                engine.queueAssetSave(id, row.folderID);
                ++metadataReady;
            }
            // Only photos staged or submitted count: with a limit of 100 and 97 staged, the loop
            // stops after three of them, however many were skipped.
            if (--budget == 0) break;
        }
    }
    // Put back at the front to keep its turn, and through the index so that it cannot stand in the
    // queue twice.
    if (putAside && outboxIndex_.insert(*putAside).second) outbox_.push_front(*putAside);

    if (metadataReady > 0 || preparing > 0)
        log("☁️ Sync: " + std::to_string(metadataReady) + " metadata records ready, " + std::to_string(preparing) +
            " photos being prepared " + "(" + std::to_string(outbox_.size()) + " waiting)");
    reportStuckPending();
    notifyQueueChanged();
}

void LibrarySyncCore::startEngineThenPump() {
    platform::DispatchQueue::global()->async([weak = weak_from_this()] {
        auto core = weak.lock();
        if (!core) return;
        core->context_.controller->start();
        // Strong this time: the core must live until the in-flight flag is cleared, or no further
        // start could begin.
        core->work_->async([core] { core->engineStartFinished(); });
    });
}

void LibrarySyncCore::engineStartFinished() {
    startInFlight_ = false;
    // A start that gave no engine is not repeated from here, which could loop; the outboxes wait
    // for the next pump.
    if (context_.controller->privateEngine()) pumpOutbox();
}

LibrarySyncCore::PhotosToSend LibrarySyncCore::photosToSend(std::size_t named) const {
    std::unordered_set<UUID> queued, drawing;
    std::unordered_map<UUID, std::string> failures;
    // One visit to the work queue copies all three together, so they agree with each other. As
    // this waits for the queue, callers should come from outside it.
    work_->sync([&] {
        queued = outboxIndex_;
        drawing = rendering_;
        failures = sendFailures_;
    });
    std::string held;
    {
        std::lock_guard guard(engineFailureLock_);
        held = engineFailure_;
    }
    std::vector<AssetRow> rows;
    std::unordered_set<UUID> listed;
    if (auto pending = context_.store->pendingAssets(stuckReportLimit))
        for (AssetRow& row : *pending)
            if ((row.pendingMask & (kRecordBit | kThumbBit)) && listed.insert(row.assetID).second) rows.push_back(std::move(row));
    // Adds photos that are queued or being drawn but not in the pending list, for instance those
    // beyond its limit. One without a readable row is still listed, under its ID.
    for (const auto* ids : {&queued, &drawing})
        for (const UUID& id : *ids)
            if (listed.insert(id).second) {
                auto row = context_.store->asset(id);
                AssetRow found;
                if (row && *row) found = **row;
                found.assetID = id;
                rows.push_back(std::move(found));
            }

    PhotosToSend photos;
    // Counted before the cap on names: twelve rows with five names asked for give a count of 12
    // and five entries.
    photos.count = static_cast<std::int64_t>(rows.size());
    for (const AssetRow& row : rows) {
        if (photos.named.size() >= named) break;
        std::string why;
        // The first match wins, so a photo with a recorded failure shows that failure even when it
        // is queued again.
        if (auto failed = failures.find(row.assetID); failed != failures.end()) why = "not sent: " + failed->second;
        else if (drawing.count(row.assetID)) why = "its previews are being drawn";
        else if (staging().asset(row.assetID)) why = held.empty() ? "sent, the server's answer awaited" : "held back: " + held;
        else if (queued.count(row.assetID)) why = "queued to be sent";
        else if ((row.pendingMask & kRecordBit) && (row.pendingMask & kThumbBit)) why = "owes its record and previews, not queued";
        else if (row.pendingMask & kThumbBit) why = "owes its previews, not queued";
        else why = "owes its record, not queued";
        const std::string name = row.relativePath.empty() ? "photo " + row.assetID.string().substr(0, 8)
                                                          : platform::lastPathComponent(row.relativePath);
        photos.named.push_back({name, why});
    }
    return photos;
}

void LibrarySyncCore::reportStuckPending() {
    auto rows = context_.store->pendingAssets(stuckReportLimit);
    std::vector<const AssetRow*> stuck;
    if (rows)
        for (const AssetRow& row : *rows)
            if (row.pendingMask & (kRecordBit | kThumbBit)) stuck.push_back(&row);
    const auto count = static_cast<std::int64_t>(stuck.size());
    const std::int64_t previous = durablePending_;
    // Must be set before the retry is scheduled, since scheduleRecoveryRetryIfIdle reads it to see
    // whether anything is still owed.
    durablePending_ = count;
    const double retryIn = scheduleRecoveryRetryIfIdle();
    // Only the message is held back here, the retry is already arranged. A count going from 3 to 3
    // stays silent, 3 to 2 is logged once the queue is empty.
    if (count == 0 || !outbox_.empty() || count == previous) return;
    std::string names;
    for (std::size_t i = 0; i < std::min<std::size_t>(stuck.size(), 5); ++i) {
        if (i > 0) names += ", ";
        names += platform::lastPathComponent(stuck[i]->relativePath);
    }
    log("☁️ Sync: work queue empty but " + std::to_string(count) + " photos stay pending in the " +
        "store — trying again in " + std::to_string(static_cast<std::int64_t>(retryIn)) + " s (recoverPending): " + names +
        (count > 5 ? " …" : ""));
}

}  // namespace vt
