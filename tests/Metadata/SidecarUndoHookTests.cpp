// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Undo/SidecarUndoHook.h"
#include "SidecarServiceTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vt {
namespace {

using test::RecordingTransaction;

// Hands out recording transactions and keeps them, in the order they were begun.
struct TransactionFactory {
    // Shared with the hook, so a test can still inspect a transaction after its perform has ended.
    std::vector<std::shared_ptr<RecordingTransaction>> begun;
    void install() {
        // The closure keeps a pointer to this factory, so nothing may be begun once the factory is
        // gone. The UndoHookScope of the test removes the closure.
        SidecarUndoHook::setBeginTransaction([this](const std::string& name) {
            begun.push_back(std::make_shared<RecordingTransaction>(name));
            return begun.back();
        });
    }
};

TEST(SidecarUndoHook, WithoutClosuresEverythingRunsPlainly) {
    test::UndoHookScope scope;
    // The scope has just installed its own closure for outside reports; it is taken off again so
    // that neither closure is set.
    SidecarUndoHook::setRecordOutsideTransaction({});
    int runs = 0;
    const int result = SidecarUndoHook::perform("Set Rating", [&] {
        ++runs;
        EXPECT_EQ(SidecarUndoHook::current(), nullptr);
        SidecarUndoHook::willWriteSidecar("/photos/a.jpg");  // goes nowhere
        return 42;
    });
    // The body's return value passes through perform unchanged.
    EXPECT_EQ(result, 42);
    EXPECT_EQ(runs, 1);
    // With no closure to create one, begin gives null, which callers have to expect.
    EXPECT_EQ(SidecarUndoHook::begin("Set Rating"), nullptr);
}

TEST(SidecarUndoHook, NestedPerformsFinishEachOnceInnerFirstAndRestoreTheOuter) {
    test::UndoHookScope scope;
    TransactionFactory factory;
    factory.install();
    std::vector<std::string> finishOrderSeenFromOuter;

    SidecarUndoHook::perform("Outer", [&] {
        // perform begins its transaction before it runs the body, so the first entry already
        // exists here. at() throws if it does not.
        const auto outer = factory.begun.at(0);
        EXPECT_EQ(SidecarUndoHook::current(), outer);
        SidecarUndoHook::willWriteSidecar("/photos/a.jpg");
        SidecarUndoHook::perform("Inner", [&] {
            EXPECT_EQ(SidecarUndoHook::current(), factory.begun.at(1));
            SidecarUndoHook::willWriteSidecar("/photos/b.jpg");
            SidecarUndoHook::willWriteSidecar("/photos/b.jpg");  // every report is passed on
        });
        // The inner transaction finishes as its perform returns, while the outer one is still open
        // and becomes current again.
        EXPECT_EQ(factory.begun.at(1)->finishes(), 1);
        EXPECT_EQ(outer->finishes(), 0);
        EXPECT_EQ(SidecarUndoHook::current(), outer);
    });

    ASSERT_EQ(factory.begun.size(), 2u);
    EXPECT_EQ(factory.begun[0]->name, "Outer");
    EXPECT_EQ(factory.begun[0]->finishes(), 1);
    // A report goes to the innermost transaction only: b.jpg, reported twice inside, does not
    // appear here.
    EXPECT_EQ(factory.begun[0]->recorded(), std::vector<std::filesystem::path>{"/photos/a.jpg"});
    EXPECT_EQ(factory.begun[1]->recorded(), (std::vector<std::filesystem::path>{"/photos/b.jpg", "/photos/b.jpg"}));
    EXPECT_EQ(SidecarUndoHook::current(), nullptr);
}

// finish() sees the transaction no longer current, also after a failing body.
TEST(SidecarUndoHook, FailingBodyStillRestoresTheThreadAndFinishes) {
    test::UndoHookScope scope;
    struct CheckingTransaction : RecordingTransaction {
        // Starts true, so the check below also fails if finish is never called.
        bool currentDuringFinish = true;
        void finish() override {
            currentDuringFinish = SidecarUndoHook::current().get() == this;
            RecordingTransaction::finish();
        }
    };
    auto transaction = std::make_shared<CheckingTransaction>();
    SidecarUndoHook::setBeginTransaction([&](const std::string&) { return transaction; });
    // Stands for a transaction already current on this thread. It must come back after the throw;
    // clearing the entry to null would not be enough.
    const auto before = std::make_shared<RecordingTransaction>();
    SidecarUndoHook::setCurrentTransaction(before);

    // The exception reaches the caller, but only after the transaction was taken off the thread
    // and finished once.
    EXPECT_THROW(SidecarUndoHook::perform("Rotate", [] { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
    EXPECT_EQ(transaction->finishes(), 1);
    EXPECT_FALSE(transaction->currentDuringFinish);
    EXPECT_EQ(SidecarUndoHook::current(), before);

    // withTransaction restores the earlier entry on a throw as well.
    EXPECT_THROW(SidecarUndoHook::withTransaction(transaction, [] { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(SidecarUndoHook::current(), before);
    // A null transaction leaves the thread's entry alone.
    SidecarUndoHook::withTransaction(nullptr, [&] { EXPECT_EQ(SidecarUndoHook::current(), before); });
    // The scope removes only the closures, so the thread's entry is cleared by hand; otherwise
    // later tests on this thread would find it still set.
    SidecarUndoHook::setCurrentTransaction(nullptr);
    EXPECT_EQ(SidecarUndoHook::current(), nullptr);
}

TEST(SidecarUndoHook, ReportsOutsideATransactionGoToTheClosureWhileAnotherThreadHasOne) {
    test::UndoHookScope scope;
    auto transaction = std::make_shared<RecordingTransaction>();
    SidecarUndoHook::withTransaction(transaction, [&] {
        // The current transaction belongs to one thread: the new thread starts without any, so its
        // report goes to the scope's closure although this thread has one set.
        std::thread other([] { SidecarUndoHook::willWriteSidecar("/photos/other.jpg"); });
        other.join();
        SidecarUndoHook::willWriteSidecar("/photos/mine.jpg");
    });
    EXPECT_EQ(scope.outside(), std::vector<std::filesystem::path>{"/photos/other.jpg"});
    EXPECT_EQ(transaction->recorded(), std::vector<std::filesystem::path>{"/photos/mine.jpg"});
    EXPECT_EQ(transaction->finishes(), 0);  // withTransaction never finishes
}

// Work handed to another thread takes the transaction along explicitly.
TEST(SidecarUndoHook, CapturedTransactionCarriesReportsAcrossThreads) {
    test::UndoHookScope scope;
    TransactionFactory factory;
    factory.install();
    SidecarUndoHook::perform("Paste Settings", [] {
        // Taken on the thread that runs perform, because current() called inside the worker would
        // give null.
        const auto captured = SidecarUndoHook::current();
        // Captured by value, so the worker shares ownership of the transaction.
        std::thread worker([captured] {
            SidecarUndoHook::withTransaction(captured, [] { SidecarUndoHook::willWriteSidecar("/photos/c.jpg"); });
            // The worker's own entry is empty again once withTransaction returns.
            EXPECT_EQ(SidecarUndoHook::current(), nullptr);
        });
        // Joined inside the body, so the worker's report arrives before perform finishes the
        // transaction.
        worker.join();
    });
    ASSERT_EQ(factory.begun.size(), 1u);
    EXPECT_EQ(factory.begun[0]->recorded(), std::vector<std::filesystem::path>{"/photos/c.jpg"});
    // Shows that the report took the captured transaction and did not also reach the outside
    // closure.
    EXPECT_TRUE(scope.outside().empty());
}

}  // namespace
}  // namespace vt
