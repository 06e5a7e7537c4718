// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Undo/SidecarUndoHook.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <mutex>

namespace vt {
namespace {

// The closures are installed once at launch and then only read; the lock costs nothing
// measurable and keeps tests that swap them free of data races.
struct Closures {
    // Guards both closures below. It is not recursive, so no closure may be called while it is
    // held.
    std::mutex lock;
    SidecarUndoHook::BeginTransaction begin;
    SidecarUndoHook::RecordOutsideTransaction recordOutside;
};

Closures& closures() {
    static platform::detail::NoDestructor<Closures> instance;
    return *instance;
}

// One slot per thread, so it needs no lock. A transaction set on one thread is not seen by sidecar
// writes on another.
thread_local SidecarUndoHook::TransactionPtr currentTransaction;

}  // namespace

SidecarUndoHook::BeginTransaction SidecarUndoHook::beginTransaction() {
    std::lock_guard guard(closures().lock);
    // Returns a copy, so the caller runs the closure after the lock is released, and a closure
    // that calls these accessors does not deadlock.
    return closures().begin;
}

void SidecarUndoHook::setBeginTransaction(BeginTransaction closure) {
    std::lock_guard guard(closures().lock);
    closures().begin = std::move(closure);
}

SidecarUndoHook::RecordOutsideTransaction SidecarUndoHook::recordOutsideTransaction() {
    std::lock_guard guard(closures().lock);
    return closures().recordOutside;
}

void SidecarUndoHook::setRecordOutsideTransaction(RecordOutsideTransaction closure) {
    std::lock_guard guard(closures().lock);
    closures().recordOutside = std::move(closure);
}

SidecarUndoHook::TransactionPtr SidecarUndoHook::current() { return currentTransaction; }

void SidecarUndoHook::setCurrentTransaction(TransactionPtr transaction) { currentTransaction = std::move(transaction); }

SidecarUndoHook::TransactionPtr SidecarUndoHook::begin(const std::string& actionName) {
    const BeginTransaction closure = beginTransaction();
    // Gives null while no closure is installed, so callers must expect to go without a
    // transaction. The result is not made current here; that takes setCurrentTransaction.
    return closure ? closure(actionName) : nullptr;
}

void SidecarUndoHook::willWriteSidecar(const std::filesystem::path& imageURL) {
    // The calling thread's transaction comes first, and the outside closure is used only when
    // there is none. With neither, the write goes unrecorded.
    if (const TransactionPtr transaction = current()) {
        transaction->record(imageURL);
        return;
    }
    if (const RecordOutsideTransaction closure = recordOutsideTransaction()) closure(imageURL);
}

}  // namespace vt
