// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/BrowserUndo.h"

#include "Cache/Invalidation/DevelopChangeHook.h"
#include "Cache/OpenEditors/CacheInvalidationHook.h"
#include "Metadata/OperationsLog/XMPOperationsLogger.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/ISO8601.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Workspace/Trash.h"
#include "Utils/Logging/Log.h"

#include <algorithm>

namespace vt {

namespace fs = std::filesystem;

namespace {

// "Set Rating" → "UNDO SET_RATING".
std::string operationCode(const std::string& actionName) {
    std::string code = "UNDO ";
    // Characters other than a space or a–z pass through as they are, so the bytes of a non-ASCII
    // name survive.
    for (const char c : actionName)
        code += c == ' ' ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return code;
}

bool fileExists(const fs::path& path) {
    // symlink_status looks at the link itself, so a dangling symlink still counts as a file in the
    // way. The error code overload keeps a failed lookup from throwing, and a status that stays
    // unknown counts as missing.
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::string BrowserUndo::dateText(const std::optional<Date>& date) {
    return date ? platform::formatISO8601(*date) : "—";
}

void BrowserUndo::performInverse(const UndoGesture& gesture) {
    // The gesture is copied into a slot that is filled from the start, so the queued work never
    // has to wait for it.
    performSlot(std::make_shared<GestureSlot>(gesture), true);
}

void BrowserUndo::perform(const UndoGesture& gesture) { performSlot(std::make_shared<GestureSlot>(gesture), false); }

void BrowserUndo::performSlot(const std::shared_ptr<GestureSlot>& slot, bool inverted) {
    // Registered first, so the way back lands on the undo manager's other stack.
    registerSlot(slot, inverted);
    // Undo and redo run in the order they were asked for, each once its gesture is known.
    // The blobs it puts back stay pinned until it is done.
    const GestureSlot::Held known = slot->gesture();
    // Asking for the gesture here does not block the caller. While a transaction is still open the
    // answer is null, and the pins are taken after the wait below instead.
    auto pins = known ? store_->pin(known->blobs()) : nullptr;
    undoQueue_->async([weak = weak_from_this(), slot, inverted, pins = std::move(pins)]() mutable {
        // This blocks the undo queue, not the caller, until the transaction finishes or is
        // dropped.
        const GestureSlot::Held held = slot->wait();
        // A gesture that changed nothing still used up its place in the order, but there is
        // nothing to apply or announce.
        if (held->isEmpty()) return;
        const auto undo = weak.lock();
        if (!undo) return;
        if (!pins) pins = undo->store_->pin(held->blobs());
        // The slot keeps the forward form in both directions. An undo applies an inverted copy, a
        // redo the gesture itself.
        if (inverted)
            undo->apply(held->inverted(), held->actionName);
        else
            undo->apply(*held, held->actionName);
    });
}

// Runs on the undo queue in a fixed order: sidecars first, then created files, then the follow-up
// for each image, and last the folder refresh on the main thread. A step that is skipped or fails
// does not stop the ones after it.
void BrowserUndo::apply(const UndoGesture& gesture, const std::string& actionName) {
    std::size_t skipped = 0;
    std::vector<URL> touched;
    for (const SidecarStep& step : gesture.steps) {
        // The comparison and the restore hold the sidecar writer's lock of this sidecar, so
        // no write of another part of the program lands between them.
        const XMPWriter::SidecarEditLock writing(step.sidecarURL);
        const SidecarState current = UndoSnapshotStore::captureState(step.sidecarURL).state;
        // Example: a rating took a sidecar from content A to B. Its undo expects B and targets A.
        // If the file now holds C, the step is skipped and C stays; if it was merely rewritten
        // with the bytes of B, it still matches and A is put back.
        if (!current.matches(step.expected)) {
            ++skipped;
            VT_BLOG("↩️ undo «" + actionName + "»: " + step.sidecarURL.filename().string() +
                    " changed after the gesture (expected " + std::to_string(step.expected.size) + " B of " +
                    dateText(step.expected.mtime) + ", found " + std::to_string(current.size) + " B of " +
                    dateText(current.mtime) + ") — left alone");
            continue;
        }
        // An image is listed once even when both its XMP and its ".acr" were restored, so
        // finishImage runs once for it. A failed restore does not list it.
        if (restoreSidecar(step.target, step.sidecarURL) &&
            std::find(touched.begin(), touched.end(), step.imageURL) == touched.end())
            touched.push_back(step.imageURL);
    }
    for (const CreatedFile& file : gesture.created) {
        if (file.shouldExist)
            restoreFromTrash(file);
        else
            moveToTrash(file);
    }
    // Waits until every step has run and its edit lock is released, so finishImage sees the final
    // set of sidecars.
    for (const URL& image : touched) finishImage(image, actionName);

    std::string summary =
        "↩️ UNDO «" + actionName + "»: " + std::to_string(touched.size()) + " sidecars put back";
    if (skipped > 0) summary += ", " + std::to_string(skipped) + " skipped (changed meanwhile)";
    if (!gesture.created.empty()) summary += ", " + std::to_string(gesture.created.size()) + " files moved";
    VT_BLOG(summary);

    // Only a bool is captured, because the gesture is a reference that may be gone by the time the
    // main thread gets here.
    platform::onMain([weak = weak_from_this(), hadCreatedFiles = !gesture.created.empty()] {
        if (const auto undo = weak.lock()) undo->refreshFolder(hadCreatedFiles);
    });
}

bool BrowserUndo::restoreSidecar(const SidecarState& target, const URL& sidecar) {
    const std::string name = sidecar.filename().string();
    // A target without a blob stands for "no file", so putting it back means deleting the sidecar.
    // Removing a file that is already gone sets no error and counts as success.
    if (!target.blob) {
        std::error_code ec;
        fs::remove(sidecar, ec);
        if (ec) {
            VT_BLOG("⚠️ undo: " + name + " not deleted: " + ec.message());
            return false;
        }
        return true;
    }
    // The bytes are read before anything on disk is touched, so a missing blob leaves the present
    // sidecar as it was.
    const std::optional<std::string> bytes = store_->readBlob(*target.blob);
    if (!bytes) {
        VT_BLOG("⚠️ undo: the bytes of " + name + " are no longer in the store");
        return false;
    }
    std::error_code ec;
    // The folder may have disappeared since the gesture; one that already exists is no error.
    fs::create_directories(sidecar.parent_path(), ec);
    if (ec) {
        VT_BLOG("⚠️ undo: " + name + " not written back: " + ec.message());
        return false;
    }
    if (const Status written = platform::atomicWrite(sidecar, *bytes); !written) {
        VT_BLOG("⚠️ undo: " + name + " not written back: " + written.error().message);
        return false;
    }
    return true;
}

void BrowserUndo::moveToTrash(const CreatedFile& file) {
    if (!fileExists(file.url)) return;
    const std::string name = file.url.filename().string();
    Result<fs::path> trashed = platform::Trash::trashItem(file.url);
    if (!trashed) {
        VT_BLOG("⚠️ undo: " + name + " could not be moved to the Trash: " + trashed.error().message);
        return;
    }
    // The Trash slot is shared with the gesture's other direction, which is how restoreFromTrash
    // later finds the file.
    file.trashed->url = std::move(trashed).value();
    VT_BLOG("🗑️ undo: " + name + " in the Trash");
    XMPSidecarManager::invalidate(file.url);
    // The copy's own sidecar goes too; a redo brings back the copy alone.
    if (!file.takesSidecar) return;
    // Best effort: the result is dropped and the sidecar's place in the Trash is not recorded.
    if (const fs::path sidecar = XMPWriter::sidecarURLForWriting(file.url); fileExists(sidecar))
        (void)platform::Trash::trashItem(sidecar);
}

void BrowserUndo::restoreFromTrash(const CreatedFile& file) {
    // A file that already occupies the original path is left alone, never replaced.
    if (fileExists(file.url)) return;
    const std::string name = file.url.filename().string();
    const std::optional<fs::path> trashed = file.trashed->url;
    if (!trashed || !fileExists(*trashed)) {
        VT_BLOG("↪️ redo: " + name + " is no longer in the Trash — it cannot be made again");
        return;
    }
    if (const Status restored = platform::Trash::restoreItem(*trashed, file.url); !restored) {
        VT_BLOG("⚠️ redo: " + name + " not restored: " + restored.error().message);
        return;
    }
    // Emptied only after a successful restore. After a failure the slot keeps its path, so a later
    // redo can try again.
    file.trashed->url.reset();
    VT_BLOG("↪️ redo: " + name + " taken back from the Trash");
    XMPSidecarManager::invalidate(file.url);
}

void BrowserUndo::finishImage(const URL& image, const std::string& actionName) {
    // What is on disk now decides, not the direction of the gesture: undoing the first edit of a
    // photo without a sidecar leaves none and records a tombstone, and redoing it brings the
    // sidecar back and clears it.
    if (fileExists(XMPWriter::sidecarURLForWriting(image))) {
        if (services_.clearResetTombstone) services_.clearResetTombstone(image);
    } else if (services_.recordResetTombstone) {
        services_.recordResetTombstone(image);
    }
    XMPSidecarManager::invalidate(image);
    XMPSidecarRedirect::notifySidecarWritten(image);
    XMPOperationsLogger::shared().log(operationCode(actionName), image.filename().string(), "");
    // Queued after the invalidations above, so observers that read the photo again do not do so
    // ahead of them.
    platform::onMain([weak = weak_from_this(), image] {
        if (const auto undo = weak.lock()) undo->announceChange(image);
    });
}

void BrowserUndo::announceChange(const URL& image) {
    // Comes before the posts, so that observers reloading the image find the cache already
    // invalidated.
    CacheInvalidationHook::invalidateCache(image, true, false);
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {"XMPMetadataReset", "ImageRotationChanged", "CacheInvalidated"})
        center.post(name, nullptr, {{"imageURL", Value(image)}});
    // Library sync takes its note from the "XMPMetadataReset" above.
    if (services_.isInsideSharedMirror && services_.isInsideSharedMirror(image))
        if (services_.noteSidecarChanged) services_.noteSidecarChanged(image);
    DevelopChangeHook::noteDevelopChanged(image);
}

void BrowserUndo::refreshFolder(bool hadCreatedFiles) {
    // The sibling index is dropped only when the gesture lists created files, and before the
    // refresh, so the rescan does not work from the old index.
    if (hadCreatedFiles && services_.currentDirectory)
        if (const std::optional<URL> folder = services_.currentDirectory()) XMPWriter::invalidateSiblingIndex(*folder);
    if (services_.refreshCurrentDirectory) services_.refreshCurrentDirectory();
}

}  // namespace vt
