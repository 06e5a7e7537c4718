// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/BrowserUndo.h"

#include "Browser/Undo/BrowserUndoTransaction.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/System/PendingWrites.h"
#include "Platform/Undo/UndoManager.h"
#include "Utils/Logging/Log.h"

namespace vt {

namespace {

// Turns sidecar writes, created files and trashed files into gestures on a window's undo stack.
// Writers reach it through the sidecar hook, either with a transaction of their own or through a
// shared implicit one that is closed from the main queue. Every gesture ends up in registerSlot,
// which adds it to the live list, starts a snapshot sweep and registers the undo action. Because a
// slot may be registered before its gesture is known, code here must not assume that its contents
// are available.
constexpr const char* kImplicitActionName = "Change";

}  // namespace

BrowserUndo& BrowserUndo::shared() {
    // Held in a NoDestructor so that it is not torn down at exit. It has to be made as a
    // shared_ptr, since the closures get their weak pointers from weak_from_this.
    static platform::detail::NoDestructor<std::shared_ptr<BrowserUndo>> instance(
        std::make_shared<BrowserUndo>(UndoSnapshotStore::shared(), BrowserUndoServices::standard()));
    return **instance;
}

BrowserUndo::BrowserUndo(std::shared_ptr<UndoSnapshotStore> store, BrowserUndoServices services)
    : store_(std::move(store)),
      services_(std::move(services)),
      undoQueue_(platform::PendingWrites::serialQueue("com.plumbrook.browserUndo", platform::QoS::userInitiated)),
      live_(std::make_shared<LiveGestures>(liveLimit)) {}

BrowserUndo::~BrowserUndo() = default;

void BrowserUndo::install() {
    // Cleared before the hooks are set, so no snapshot taken through them can be wiped here.
    store_->clearSnapshots();
    const std::weak_ptr<BrowserUndo> weak = weak_from_this();
    SidecarUndoHook::setBeginTransaction([weak](const std::string& actionName) -> SidecarUndoHook::TransactionPtr {
        const auto undo = weak.lock();
        return undo ? undo->beginTransaction(actionName) : nullptr;
    });
    SidecarUndoHook::setRecordOutsideTransaction([weak](const URL& image) {
        if (const auto undo = weak.lock()) undo->recordImplicit(image);
    });
    VT_BLOG("↩️ browser undo installed (depth " + std::to_string(undoLevels) + " gestures)");
}

void BrowserUndo::setUndoManagerProvider(UndoManagerProvider provider) { undoManagerProvider_ = std::move(provider); }

std::shared_ptr<BrowserUndo::Transaction> BrowserUndo::beginTransaction(const std::string& actionName) {
    return std::make_shared<Transaction>(weak_from_this(), actionName, store_);
}

// The first write opens the shared transaction and queues its closing on the main queue; writes
// announced before that runs join it. Three writes in one burst therefore become one "Change"
// gesture.
void BrowserUndo::recordImplicit(const URL& image) {
    std::shared_ptr<Transaction> transaction;
    {
        std::lock_guard guard(implicitLock_);
        if (!implicitTx_) {
            implicitTx_ = beginTransaction(kImplicitActionName);
            platform::onMain([weak = weak_from_this()] {
                if (const auto undo = weak.lock()) undo->closeImplicit();
            });
        }
        transaction = implicitTx_;
        // Counted while the lock is held, so a close that takes the transaction from here on
        // waits for this record.
        transaction->beginRecord();
    }
    // Done outside the lock, so a slow capture does not hold up other writers or the close. The
    // count taken above makes finishing wait until endRecord.
    transaction->capture(image);
    transaction->endRecord();
}

void BrowserUndo::closeImplicit() {
    std::shared_ptr<Transaction> transaction;
    {
        std::lock_guard guard(implicitLock_);
        // Taken out under the lock, so the next announced write finds no transaction and opens a
        // new one.
        transaction = std::move(implicitTx_);
        implicitTx_.reset();
    }
    if (!transaction) return;
    // Writers on other threads may still be between their announcement and their write;
    // finishing waits for them, so it runs off the main thread.
    undoQueue_->async([transaction] { transaction->finish(); });
}

void BrowserUndo::registerCreatedFiles(const std::vector<URL>& files, const std::string& actionName) {
    if (files.empty()) return;
    UndoGesture gesture{actionName, {}, {}};
    for (const URL& file : files)
        gesture.created.push_back(CreatedFile{file, std::make_shared<CreatedFile::TrashSlot>(), true});
    registerGesture(gesture);
}

void BrowserUndo::registerTrashedFiles(const std::vector<TrashedFile>& files, const std::string& actionName) {
    if (files.empty()) return;
    UndoGesture gesture{actionName, {}, {}};
    for (const TrashedFile& file : files) {
        auto slot = std::make_shared<CreatedFile::TrashSlot>();
        // These files are already in the Trash, so the slot is filled now and undo knows where to
        // fetch each one from.
        slot->url = file.trashed;
        gesture.created.push_back(CreatedFile{file.url, std::move(slot), false, false});
    }
    registerGesture(gesture);
}

void BrowserUndo::registerGesture(const UndoGesture& gesture) {
    // A gesture that is already known is wrapped in a slot too, so finished and unfinished
    // gestures share one path.
    registerSlot(std::make_shared<GestureSlot>(gesture), false);
}

void BrowserUndo::registerSlot(const std::shared_ptr<GestureSlot>& slot, bool inverted) {
    // A null result means the gesture is not known yet, and registration goes on; only one known
    // to be empty is dropped here.
    if (const GestureSlot::Held known = slot->gesture(); known && known->isEmpty()) return;
    const std::shared_ptr<platform::UndoManager> manager = undoManagerProvider_ ? undoManagerProvider_() : nullptr;
    if (!manager) {
        VT_BLOG("↩️ undo: «" + slot->actionName() + "» not registered — no window to attach it to");
        return;
    }
    if (manager->levelsOfUndo() != undoLevels) manager->setLevelsOfUndo(undoLevels);

    // A gesture still finishing joins the live list, and is swept around, once it is known.
    slot->whenFilled([store = store_, live = live_, inverted](const GestureSlot::Held& held) {
        // Checked again, since a gesture that was still unfinished above may turn out to be empty.
        if (held->isEmpty()) return;
        live->add(inverted ? std::make_shared<const UndoGesture>(held->inverted()) : held);
        // The sweep runs on a background queue so that it does not delay whoever filled the slot.
        platform::DispatchQueue::global(platform::QoS::utility)->async([store, live] {
            // Asked under the store's lock, the keep set also covers gestures registered
            // after this one.
            store->sweepSnapshots([&live] { return live->keepSet(); });
        });
    });

    manager->registerUndo([weak = weak_from_this(), slot, inverted] {
        // The flag flips at each step: a gesture registered with false is undone by performSlot
        // with true, which applies its inverse and registers the way back. The undo manager's
        // closure holds the slot, so the gesture stays available while the entry exists.
        if (const auto undo = weak.lock()) undo->performSlot(slot, !inverted);
    });
    // The name comes from the slot, so the menu entry can be labelled before the gesture itself is
    // known.
    manager->setActionName(slot->actionName());
}

}  // namespace vt
