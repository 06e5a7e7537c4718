// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Undo/BrowserUndoServices.h"
#include "Browser/Undo/GestureSlot.h"
#include "Browser/Undo/LiveGestures.h"
#include "Browser/Undo/UndoGesture.h"
#include "Browser/Undo/UndoSnapshotStore.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt::platform {
class UndoManager;
}

namespace vt {

// Undo and redo of what the browser's commands did to sidecars and of the files they
// created. Installed at launch into the sidecar undo hook: each transaction a writer opens,
// and each batch of announced writes made outside one (the implicit "Change"), becomes one
// gesture registered with the undo manager of the window that shows the grid. Undo and redo
// put each sidecar back byte for byte from the snapshot store, but only while it is still as
// the gesture left it, and move created files to the Trash and back.
//
// Registration runs on the main thread; records and commits on the writer's thread; undo
// and redo file work, one gesture at a time in order, on the undo queue. A gesture takes its
// place on the undo stack when its first sidecar is recorded, so an undo chosen as soon as
// its writes show takes back that gesture, after waiting on the undo queue for its
// transaction to finish. Held by a shared_ptr: every closure it hands out holds it weakly.
class BrowserUndo : public std::enable_shared_from_this<BrowserUndo> {
public:
    using URL = std::filesystem::path;
    using UndoManagerProvider = std::function<std::shared_ptr<platform::UndoManager>()>;

    static constexpr int undoLevels = 25;
    static constexpr std::size_t liveLimit = 50;

    class Transaction;

    static BrowserUndo& shared();
    BrowserUndo(std::shared_ptr<UndoSnapshotStore> store, BrowserUndoServices services);
    ~BrowserUndo();
    BrowserUndo(const BrowserUndo&) = delete;
    BrowserUndo& operator=(const BrowserUndo&) = delete;

    // What it tells other areas; the grid's file commands tell the same places.
    const BrowserUndoServices& services() const { return services_; }

    // Once, at launch, on the main thread: empties the snapshot store (no undo history
    // outlives a run) and installs the sidecar undo hook's two closures.
    void install();

    // Set by the window that shows the grid: its undo manager, or null when it is gone.
    // Main thread.
    void setUndoManagerProvider(UndoManagerProvider provider);
    bool hasUndoManagerProvider() const { return bool(undoManagerProvider_); }

    // A new open transaction with this action name.
    std::shared_ptr<Transaction> beginTransaction(const std::string& actionName);
    // A write announced outside any transaction joins the implicit "Change" transaction,
    // which closes on the next turn of the main queue once the writes already announced to
    // it have landed.
    void recordImplicit(const URL& image);
    void closeImplicit();

    // One gesture for files a command created ("Duplicate"); an empty list does nothing.
    // Main thread.
    void registerCreatedFiles(const std::vector<URL>& files, const std::string& actionName);
    // A file a command moved to the Trash, and where the Trash put it.
    struct TrashedFile {
        URL url;
        URL trashed;
    };
    // One gesture for files a command moved to the Trash ("Move to Trash"): undo puts each
    // back where it was, redo moves it to the Trash again. An empty list does nothing. Main
    // thread.
    void registerTrashedFiles(const std::vector<TrashedFile>& files, const std::string& actionName);
    // Registers the gesture with the window's undo manager so that Undo performs its
    // inverse; logs and drops it when no window takes it. Main thread.
    void registerGesture(const UndoGesture& gesture);

    // The registered undo action: performs the gesture's inverse. Main thread.
    void performInverse(const UndoGesture& gesture);
    // Registers the way back, then applies the gesture on the undo queue. Main thread.
    void perform(const UndoGesture& gesture);

    // The newest registered gestures, oldest first, at most liveLimit.
    std::vector<UndoGesture> live() const { return live_->gestures(); }
    // Every digest the live gestures and the gestures an undo manager still holds name.
    std::set<std::string> keepSet() const { return live_->keepSet(); }

    // "—" for no date, else the date in ISO 8601 (UTC).
    static std::string dateText(const std::optional<Date>& date);

private:
    // Registers the action that performs the inverse of the slot's gesture (of its inverse
    // when `inverted`), whether or not the gesture is known yet. Main thread.
    void registerSlot(const std::shared_ptr<GestureSlot>& slot, bool inverted);
    // Registers the way back, then applies the slot's gesture (its inverse when `inverted`)
    // on the undo queue once it is known. Main thread.
    void performSlot(const std::shared_ptr<GestureSlot>& slot, bool inverted);
    void apply(const UndoGesture& gesture, const std::string& actionName);
    bool restoreSidecar(const SidecarState& target, const URL& sidecar);
    void moveToTrash(const CreatedFile& file);
    void restoreFromTrash(const CreatedFile& file);
    void finishImage(const URL& image, const std::string& actionName);
    void announceChange(const URL& image);
    void refreshFolder(bool hadCreatedFiles);

    const std::shared_ptr<UndoSnapshotStore> store_;
    const BrowserUndoServices services_;
    // Serial: implicit commits and undo applies run one at a time, in the order asked.
    const platform::QueuePtr undoQueue_;
    UndoManagerProvider undoManagerProvider_;  // main thread

    std::mutex implicitLock_;
    std::shared_ptr<Transaction> implicitTx_;

    // Shared with the sweeps, which ask it for the keep set under the store's lock.
    const std::shared_ptr<LiveGestures> live_;
};

}  // namespace vt
