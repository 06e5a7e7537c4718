// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/LibrarySyncCore.h"

#include "Platform/Files/FileUtil.h"
#include "Sync/Core/RowRealignment.h"
#include "Sync/Store/SyncStore.h"

namespace fs = std::filesystem;

namespace vt {

// Turns notices of changed files into realigned store rows and queued uploads. A path inside the
// shared mirror goes to its own callback and no further. The others gather on the work queue until
// one delayed flush maps each to a photo row, realigns it and pumps once for the whole batch.
void LibrarySyncCore::handleMonitoredFile(const fs::path& fileURL) {
    if (context_.isInsideSharedMirror && context_.isInsideSharedMirror(fileURL)) {
        if (context_.noteSidecarChanged) context_.noteSidecarChanged(fileURL);
        return;
    }
    if (isSyncEnabled()) noteChange(fileURL);
}

void LibrarySyncCore::noteChange(const fs::path& fileURL) {
    work_->async([weak = weak_from_this(), fileURL] {
        if (auto core = weak.lock()) core->collectNote(fileURL);
    });
}

void LibrarySyncCore::collectNote(const fs::path& fileURL) {
    // A set, so repeated notices for one path count once per window.
    pendingNotes_.insert(fileURL);
    if (noteFlushScheduled_) return;
    noteFlushScheduled_ = true;
    // A strong reference, unlike the weak ones elsewhere, keeps the core alive until the gathered
    // notes are flushed.
    work_->asyncAfter(platform::Duration(noteFlushDelay), [core = shared_from_this()] {
        // Cleared before the flush reads the notes: a note arriving from now on opens a new
        // window instead of being lost.
        core->noteFlushScheduled_ = false;
        core->flushNotes();
    });
}

void LibrarySyncCore::flushNotes() {
    std::set<fs::path> notes;
    // Taken out before the sync check, so notes gathered before sync was switched off are dropped,
    // not replayed later.
    notes.swap(pendingNotes_);
    if (notes.empty() || !isSyncEnabled()) return;

    int realigned = 0;
    for (const fs::path& note : notes) {
        // A sidecar named after the photo's full file name stands for that photo.
        fs::path photo = note;
        // Only the last extension goes: a.raf.xmp becomes a.raf.
        if (platform::lowercaseExtension(note) == "xmp") photo.replace_extension();
        auto row = rowForFile(photo);
        if (!row) continue;
        if (realignRow(*row, photo)) ++realigned;
    }
    if (realigned < 1) {
        log("☁️ Sync: " + std::to_string(notes.size()) + " notices from the disk, nothing new to send");
        return;
    }
    log("☁️ Sync: " + std::to_string(realigned) + " photos brought in line after changes on the disk");
    pumpOutbox();
}

bool LibrarySyncCore::realignRow(const AssetRow& row, const fs::path& fileURL) {
    auto updated = realignedAssetRow(row, fileURL, syncSidecarURL(fileURL));
    if (!updated) return false;
    if (auto written = context_.store->upsertAsset(*updated); !written) {
        log("☁️ Sync: row not updated (" + platform::lastPathComponent(fileURL) + ") — " + written.error().message);
        return false;
    }
    // Queued only after the row is written, because the pump reads the mask and path back from the
    // store.
    enqueue(updated->assetID);
    return true;
}

}  // namespace vt
