// SPDX-License-Identifier: GPL-3.0-or-later
// The outgoing side of the engine controller: batches, the record provider and its log lines.
#include "Sync/Engine/SyncEngineController.h"

#include "Platform/Foundation/NumberText.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <filesystem>

namespace vt {

using cloud::PendingRecordZoneChange;

// Turns the engine's list of pending saves into records at the moment of sending.
// nextRecordZoneChangeBatch picks the pending changes in scope and gives the batch a callback into
// recordToSave, which reads the kind from the record name, fetches the staged value and writes it
// onto a fresh record or onto the server's copy kept from a conflict. The stamp noted for a sent
// value later tells handleSavedRecord whether a newer one was staged meanwhile. The size helpers
// here feed only log lines, so a file that can't be read counts as 0 bytes instead of failing the
// send.
std::int64_t SyncEngineController::assetFileSize(const VTFileAsset& asset) {
    if (!asset || asset->fileURL().empty()) return 0;
    std::error_code ec;
    const auto size = std::filesystem::file_size(asset->fileURL(), ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// Kilobytes are cut off, not rounded: 999'999 gives "999 KB" and 500 gives "0 KB". From 1'000'000
// on there is one decimal, so 2'500'000 gives "2.5 MB".
std::string SyncEngineController::formatByteCount(std::int64_t bytes) {
    if (bytes < 1'000'000) return std::to_string(bytes / 1000) + " KB";
    return platform::fixedDecimalText(static_cast<double>(bytes) / 1'000'000.0, 1) + " MB";
}

std::optional<cloud::RecordZoneChangeBatch> SyncEngineController::nextRecordZoneChangeBatch(
    const cloud::SendChangesContext& context, cloud::SyncEngine& engine) {
    // Only scheduled sends respect the hold set after a full quota; a send with another reason
    // goes through. Nothing leaves the pending list here, so the changes wait for a later call.
    if (context.reason == cloud::SyncReason::scheduled && automaticSendsHeld(engine)) return std::nullopt;
    std::vector<PendingRecordZoneChange> pending;
    for (const auto& change : engine.state().pendingRecordZoneChanges())
        if (context.options.scope.contains(change)) pending.push_back(change);
    if (pending.empty()) return std::nullopt;
    std::weak_ptr<SyncEngineController> weak = weak_from_this();
    // The provider holds the controller weakly, so a batch that outlives it yields no records. The
    // engine is captured by reference and has to live as long as the provider can be called.
    return cloud::RecordZoneChangeBatch::make(pending, [weak, &engine](const cloud::RecordID& id) -> std::optional<cloud::Record> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        return self->recordToSave(id, engine);
    });
}

std::optional<cloud::Record> SyncEngineController::recordToSave(const cloud::RecordID& id, cloud::SyncEngine& engine) {
    auto dropSave = [&] { engine.state().removePendingRecordZoneChanges({PendingRecordZoneChange::saveRecord(id)}); };
    // The server's copy after a conflict, so the save carries its change tag.
    auto recordOf = [&](const char* type) {
        std::optional<cloud::Record> base;
        {
            std::lock_guard guard(lock_);
            // Copied out under the lock, so the staged value can be applied to the copy without
            // holding lock_ and without altering the stored base, which a repeated send needs
            // again.
            base = conflictBases_.base(id);
        }
        return base ? std::move(*base) : cloud::Record(type, id);
    };
    // Which staged value went out, so that its save clears only that value: a newer one
    // staged while this one is in flight must still be sent.
    std::uint64_t stamp = 0;
    auto remember = [&] {
        std::lock_guard guard(lock_);
        sentStamps_[id] = stamp;
    };

    if (auto folderID = VTAssetID::parseFolderRecordName(id.recordName)) {
        auto value = staging_->folder(*folderID, stamp);
        if (!value) {
            dropSave();
            return std::nullopt;
        }
        remember();
        cloud::Record record = recordOf(VTSchema::RecordType::folder);
        value->apply(record);
        std::string line = "☁️ ⇧ VTFolder «" + value->displayName + "»";
        if (const std::int64_t size = assetFileSize(value->thumbnail); size >= 1) line += " + mosaic " + formatByteCount(size);
        VT_BLOG(line);
        return record;
    }
    if (auto assetID = VTAssetID::parseAssetRecordName(id.recordName)) {
        auto value = staging_->asset(*assetID, stamp);
        if (!value) {
            dropSave();
            // The pending save is already gone at this point, so a callback that stages and queues
            // the photo again does not have its new save removed.
            if (onPayloadMissing) onPayloadMissing(*assetID);
            return std::nullopt;
        }
        remember();
        cloud::Record record = recordOf(VTSchema::RecordType::asset);
        value->apply(record);
        std::string line = "☁️ ⇧ VTAsset " + value->fileName + " — metadata";
        int count = 0;
        std::int64_t bytes = 0;
        for (const VTFileAsset& thumb : {value->thumb256, value->thumb, value->thumb1024, value->thumb2048}) {
            // Thumbnails that are absent are left out of both numbers: two files of 300'000 and
            // 900'000 bytes are logged as "pyramid ×2 (1.2 MB)".
            if (!thumb) continue;
            ++count;
            bytes += assetFileSize(thumb);
        }
        if (count > 0) line += " + pyramid ×" + std::to_string(count) + " (" + formatByteCount(bytes) + ")";
        VT_BLOG(line);
        return record;
    }
    if (auto assetID = VTAssetID::parseProxyRecordName(id.recordName)) {
        auto value = staging_->proxy(*assetID, stamp);
        if (!value) {
            dropSave();
            return std::nullopt;
        }
        remember();
        cloud::Record record = recordOf(VTSchema::RecordType::assetProxy);
        value->apply(record);
        VT_BLOG("☁️ ⇧ VTAssetProxy " + assetID->string().substr(0, 8) + "… — neutral preview " +
                formatByteCount(assetFileSize(value->proxy)));
        return record;
    }
    if (auto assetID = VTAssetID::parseHistoryRecordName(id.recordName)) {
        auto value = staging_->history(*assetID, stamp);
        if (!value) {
            dropSave();
            return std::nullopt;
        }
        remember();
        cloud::Record record = recordOf(VTSchema::RecordType::assetHistory);
        value->apply(record);
        return record;
    }
    // A name of no known kind has no staged value to fill it, so its save leaves the pending list
    // as well.
    dropSave();
    return std::nullopt;
}

}  // namespace vt
