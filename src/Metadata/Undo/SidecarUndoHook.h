// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Undo/SidecarUndoTransaction.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace vt {

// How the metadata layer reaches the browser's undo without depending on it. The browser
// installs two closures at launch; until then every operation is a no-op and writes proceed
// unrecorded. Each thread has its own current transaction, so gestures running on different
// threads never see each other's.
//
// Components that change a sidecar for the user call willWriteSidecar(image) after every
// check that can still refuse or skip the change and immediately before writing, holding
// XMPWriter::lockSidecar(image) from the call to the end of the write, so that the undo
// waits for the write before it reads the result. Gestures
// wrap their writes in perform(actionName, body) to make them one undo step. Work handed to
// another queue takes current() along and runs there through withTransaction().
class SidecarUndoHook {
public:
    using TransactionPtr = std::shared_ptr<SidecarUndoTransaction>;
    using BeginTransaction = std::function<TransactionPtr(const std::string& actionName)>;
    using RecordOutsideTransaction = std::function<void(const std::filesystem::path& imageURL)>;

    SidecarUndoHook() = delete;

    static BeginTransaction beginTransaction();
    static void setBeginTransaction(BeginTransaction closure);
    static RecordOutsideTransaction recordOutsideTransaction();
    static void setRecordOutsideTransaction(RecordOutsideTransaction closure);

    // The running thread's transaction, or null.
    static TransactionPtr current();
    // Stores a saved value as the running thread's transaction (null removes it).
    static void setCurrentTransaction(TransactionPtr transaction);

    // Runs the body with the transaction current on this thread, then puts back what was
    // current before, also when the body throws. A null transaction leaves the thread alone.
    template <class Body>
    static decltype(auto) withTransaction(const TransactionPtr& transaction, Body&& body) {
        if (!transaction) return std::forward<Body>(body)();
        const Restore restore(current());
        setCurrentTransaction(transaction);
        return std::forward<Body>(body)();
    }

    // A new transaction from the installed closure, or null.
    static TransactionPtr begin(const std::string& actionName);

    // Runs the body inside a new transaction named after the gesture and finishes that
    // transaction exactly once afterwards, when it is no longer current, also when the body
    // throws. Without a transaction the body runs plainly.
    template <class Body>
    static decltype(auto) perform(const std::string& actionName, Body&& body) {
        const TransactionPtr transaction = begin(actionName);
        if (!transaction) return std::forward<Body>(body)();
        const Finish finish(transaction);
        return withTransaction(transaction, std::forward<Body>(body));
    }

    // Reports the photo: to the thread's transaction, else to the installed closure that
    // gathers reports into an implicit step, else nowhere.
    static void willWriteSidecar(const std::filesystem::path& imageURL);

private:
    class Restore {
    public:
        explicit Restore(TransactionPtr saved) : saved_(std::move(saved)) {}
        ~Restore() { setCurrentTransaction(std::move(saved_)); }
        Restore(const Restore&) = delete;
        Restore& operator=(const Restore&) = delete;

    private:
        TransactionPtr saved_;
    };
    class Finish {
    public:
        explicit Finish(TransactionPtr transaction) : transaction_(std::move(transaction)) {}
        ~Finish() { transaction_->finish(); }
        Finish(const Finish&) = delete;
        Finish& operator=(const Finish&) = delete;

    private:
        TransactionPtr transaction_;
    };
};

}  // namespace vt
