// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/BandThreadPool.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/WorkerPool.h"
#include "Platform/System/ThreadClass.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::platform {
namespace {

using detail::WorkerPool;

// Asks the shared pool for work from a thread of lowered priority, as background work may
// be the first to; true when every worker that took a piece ran at the process's priority.
bool workersRunAtProcessPriorityWhenAskedFromBackground() {
    const int processNice = WorkerPool::processNice();
    std::vector<int> workerNices;
    bool lowered = false;
    std::thread background([&] {
        lowered = ::setpriority(PRIO_PROCESS, 0, std::min(processNice + WorkerPool::backgroundNice, WorkerPool::lowestNice)) == 0 &&
                  ::getpriority(PRIO_PROCESS, 0) > processNice;
        BandThreadPool& pool = BandThreadPool::shared();
        const int workers = std::min(pool.threadCount() - 1, 3);
        if (workers <= 0) return;
        const std::thread::id caller = std::this_thread::get_id();
        std::mutex mutex;
        std::condition_variable changed;
        // A piece the caller takes waits until the workers have done the others.
        pool.parallelFor(workers + 1, workers + 1, [&](int) {
            std::unique_lock lock(mutex);
            if (std::this_thread::get_id() == caller) {
                changed.wait(lock, [&] { return int(workerNices.size()) >= workers; });
                return;
            }
            workerNices.push_back(::getpriority(PRIO_PROCESS, 0));
            changed.notify_all();
        });
    });
    background.join();
    return lowered && !workerNices.empty() &&
           std::all_of(workerNices.begin(), workerNices.end(), [&](int nice) { return nice == processNice; });
}

// The shared pool may first be asked for by background work of lowered priority; its workers
// must still run at the process's priority, or every frame developed on them crawls on a busy
// machine. A fresh process, so that no earlier test has made the pool already. CTest runs this
// case under `nice -n 15` too.
TEST(BandThreadPool, WorkersRunAtTheProcessPriorityWhoeverAsksFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(workersRunAtProcessPriorityWhenAskedFromBackground() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A frame of the window asks for helpers while every worker is on a background call with
// many pieces left (a thumbnail's resample): a worker comes to the frame after the piece it
// is on, not once the background call has handed out its last piece.
TEST(BandThreadPool, TheWindowsCallIsHelpedBeforeABackgroundCallEnds) {
    MainQueue::adoptCurrentThreadAsMain();
    BandThreadPool pool(2);
    constexpr int kBackgroundPieces = 200;
    std::atomic<int> notBegun{kBackgroundPieces};
    std::atomic<int> notDone{kBackgroundPieces};
    std::atomic<bool> windowHelped{false};
    std::thread background([&] {
        pool.parallelFor(kBackgroundPieces, 0, [&](int) {
            --notBegun;
            // Busy for a while, as a band of pixels is: the workers stay on the call unless
            // they leave it between pieces.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            while (!windowHelped && std::chrono::steady_clock::now() < until) {
            }
            --notDone;
        });
    });
    while (notBegun == kBackgroundPieces) std::this_thread::yield();

    const std::thread::id window = std::this_thread::get_id();
    int notBegunWhenHelped = -1;
    pool.parallelFor(2, 0, [&](int) {
        if (std::this_thread::get_id() == window) {
            // The window's own piece waits for a worker to take the other.
            while (!windowHelped && notDone > 0) std::this_thread::yield();
            return;
        }
        notBegunWhenHelped = notBegun;
        windowHelped = true;
    });
    background.join();
    EXPECT_GT(notBegunWhenHelped, 0);
}

// Runs a call of two pieces on `pool` whose caller's piece waits (at most 10 s) for the other,
// which only a worker can take; true when a worker took it in time, and then `workerSlice` is
// that worker's time slice.
bool callHelpedByAWorker(BandThreadPool& pool, unsigned long long* workerSlice = nullptr) {
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> helped{false};
    pool.parallelFor(2, 0, [&](int) {
        if (std::this_thread::get_id() != caller) {
            if (workerSlice) *workerSlice = timeSliceNanoseconds();
            helped = true;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!helped && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    });
    return helped;
}

// Callers on several threads at once, each call needing a worker: every call is helped, so
// no worker slept through the job it was woken for.
TEST(BandThreadPool, EveryCallOfManyCallersAtOnceIsHelped) {
    BandThreadPool pool(3);
    constexpr int kCallers = 4, kCalls = 300;
    std::atomic<int> unhelped{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i)
                if (!callHelpedByAWorker(pool)) {
                    ++unhelped;
                    return;
                }
        });
    for (auto& thread : callers) thread.join();
    EXPECT_EQ(unhelped, 0);
}

// The window's thread and the workers its frames wait on run in short time slices, and so do
// the threads it starts (Qt's painting helpers); the worker pools' threads, which run queued
// work, keep the kernel's default even when the window's thread started them.
TEST(ThreadTimeSlices, TheWindowsThreadsRunInShortSlicesAndTheWorkerPoolsDoNot) {
    const unsigned long long defaultSlice = timeSliceNanoseconds();
    std::promise<bool> taken;
    std::promise<unsigned long long> own, started, pooled;
    std::thread([&] {
        taken.set_value(takeShortTimeSlices());
        own.set_value(timeSliceNanoseconds());
        std::thread([&] { started.set_value(timeSliceNanoseconds()); }).join();
        static WorkerPool pool;  // never destroyed, as the program's pools
        pool.submit([&] { pooled.set_value(timeSliceNanoseconds()); });
    }).join();
    if (!taken.get_future().get()) GTEST_SKIP() << "this kernel has no time slices of a thread's choosing (before 6.12)";
    const unsigned long long shortSlice = own.get_future().get();
    EXPECT_LT(shortSlice, defaultSlice);
    EXPECT_EQ(started.get_future().get(), shortSlice);
    EXPECT_EQ(pooled.get_future().get(), defaultSlice);

    BandThreadPool bands(1);
    unsigned long long workerSlice = 0;
    ASSERT_TRUE(callHelpedByAWorker(bands, &workerSlice));
    EXPECT_EQ(workerSlice, shortSlice);
}

}  // namespace
}  // namespace vt::platform
