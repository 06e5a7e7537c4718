// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/IdleQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/WorkerPool.h"
#include "Platform/System/ThreadClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace vt::platform {
namespace {

// A flag that items wait on. The wait has a generous guard so that a broken queue fails
// the test instead of hanging it; passing runs never come near it.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    bool waitOpen() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Counts finished items; a test waits for the count with the same guard as Gate, so a
// deadlocked pool fails the test instead of hanging it.
class Countdown {
public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
        cv_.notify_all();
    }
    bool waitFor(int n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};

TEST(DispatchQueue, SerialQueueRunsItemsOneAtATimeInOrderFromManyThreads) {
    auto queue = DispatchQueue::serial("test.serial");
    constexpr int kProducers = 4;
    constexpr int kItems = 400;
    std::vector<std::pair<int, int>> ran;  // touched only by the queue's items
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i) {
                queue->async([&, p, i] {
                    if (running.fetch_add(1) != 0) ++overlaps;
                    ran.emplace_back(p, i);
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto& t : producers) t.join();
    MainQueue::drain();

    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kProducers * kItems));
    EXPECT_EQ(overlaps.load(), 0);
    std::vector<int> next(kProducers, 0);
    for (const auto& [p, i] : ran) {
        ASSERT_EQ(i, next[p]) << "producer " << p << " out of order";
        ++next[p];
    }
}

TEST(DispatchQueue, ConcurrentQueueRunsItemsInParallel) {
    auto queue = DispatchQueue::concurrent("test.concurrent");
    Gate firstStarted, secondStarted;
    std::atomic<bool> firstSawSecond{false}, secondSawFirst{false};
    // Each item waits for the other to start: only parallel execution lets both finish.
    queue->async([&] {
        firstStarted.open();
        firstSawSecond = secondStarted.waitOpen();
    });
    queue->async([&] {
        secondStarted.open();
        secondSawFirst = firstStarted.waitOpen();
    });
    MainQueue::drain();
    EXPECT_TRUE(firstSawSecond);
    EXPECT_TRUE(secondSawFirst);
}

TEST(DispatchQueue, BarrierWaitsForEarlierItemsRunsAloneAndHoldsBackLaterOnes) {
    auto queue = DispatchQueue::concurrent("test.barrier");
    constexpr int kReaders = 6;
    Gate release;
    std::atomic<int> active{0};
    std::atomic<int> earlierDone{0};
    std::atomic<bool> barrierDone{false};
    std::atomic<int> barrierSawActive{-1}, barrierSawEarlierDone{-1};
    std::atomic<int> laterRanBeforeBarrier{0}, laterDone{0};

    for (int i = 0; i < kReaders; ++i) {
        queue->async([&] {
            ++active;
            release.waitOpen();  // keep the earlier readers busy while the rest is queued
            --active;
            ++earlierDone;
        });
    }
    queue->asyncBarrier([&] {
        barrierSawActive = active.load();
        barrierSawEarlierDone = earlierDone.load();
        barrierDone = true;
    });
    for (int i = 0; i < kReaders; ++i) {
        queue->async([&] {
            if (!barrierDone) ++laterRanBeforeBarrier;
            ++laterDone;
        });
    }
    release.open();
    MainQueue::drain();

    EXPECT_EQ(barrierSawActive.load(), 0);
    EXPECT_EQ(barrierSawEarlierDone.load(), kReaders);
    EXPECT_EQ(laterRanBeforeBarrier.load(), 0);
    EXPECT_EQ(laterDone.load(), kReaders);
}

TEST(DispatchQueue, SyncReadsAndBarrierWritesFromManyThreadsSeeConsistentState) {
    // The pattern of a cache guarded by a concurrent queue: reads through sync, writes
    // through a sync barrier. Each write keeps two fields equal; no read may see them differ.
    auto queue = DispatchQueue::concurrent("test.readwrite");
    int a = 0, b = 0;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                queue->syncBarrier([&] { ++a; ++b; });
                queue->sync([&] { if (a != b) ++torn; });
            }
        });
    }
    for (auto& t : threads) t.join();
    int finalA = 0;
    queue->sync([&] { finalA = a; });
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(finalA, 800);
}

TEST(DispatchQueue, SyncOnTheQueueItselfRunsInline) {
    for (auto queue : {DispatchQueue::serial("test.inline.serial"), DispatchQueue::concurrent("test.inline.concurrent")}) {
        SCOPED_TRACE(queue->label());
        std::vector<int> steps;
        bool innerOnQueue = false;
        queue->sync([&] {
            steps.push_back(1);
            queue->sync([&] {
                innerOnQueue = queue->isCurrent();
                steps.push_back(2);
            });
            queue->syncBarrier([&] { steps.push_back(3); });
            steps.push_back(4);
        });
        EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4}));
        EXPECT_TRUE(innerOnQueue);
    }
    // The test thread is the main thread: a sync onto main runs right here.
    bool ranInline = false;
    DispatchQueue::main()->sync([&] { ranInline = MainQueue::isMainThread(); });
    EXPECT_TRUE(ranInline);
}

TEST(DispatchQueue, CurrentQueueIsTheQueueRunningTheItem) {
    auto serial = DispatchQueue::serial("test.current");
    DispatchQueue* seen = nullptr;
    bool mainSeesItself = false;
    serial->sync([&] {
        seen = DispatchQueue::currentQueue();
        mainSeesItself = DispatchQueue::main()->isCurrent();
    });
    EXPECT_EQ(seen, serial.get());
    EXPECT_FALSE(mainSeesItself);
    EXPECT_TRUE(DispatchQueue::main()->isCurrent());  // main-thread code is on the main queue

    DispatchQueue* onPlainThread = serial.get();
    std::thread([&] { onPlainThread = DispatchQueue::currentQueue(); }).join();
    EXPECT_EQ(onPlainThread, nullptr);
}

TEST(DispatchQueue, NestedSyncAcrossQueuesDoesNotStarve) {
    // Many items each block in a chain of syncs through other queues: far more blocked
    // threads than a pool sized to the cores, so the pool has to grow for every link.
    constexpr int kChains = 6;
    constexpr int kDepth = 5;
    std::vector<std::vector<QueuePtr>> links(kChains);
    for (int c = 0; c < kChains; ++c) {
        for (int d = 0; d < kDepth; ++d) {
            links[c].push_back(DispatchQueue::serial("test.chain." + std::to_string(c) + "." + std::to_string(d)));
        }
    }
    Countdown deepest;
    auto outer = DispatchQueue::concurrent("test.chains");
    for (int c = 0; c < kChains; ++c) {
        outer->async([&, c] {
            std::function<void(int)> descend = [&](int d) {
                if (d == kDepth) {
                    deepest.add();
                    return;
                }
                links[c][d]->sync([&] { descend(d + 1); });
            };
            descend(0);
        });
    }
    ASSERT_TRUE(deepest.waitFor(kChains));
    MainQueue::drain();
}

// Every pool thread busy waiting (the pool at its bound): a sync, alone or nested, still runs,
// on the caller's thread, after the items queued before it. Before, it waited for a pool
// thread that never came.
TEST(DispatchQueue, SyncRunsOnTheCallersThreadWhenThePoolHasNoThreadLeft) {
    Gate release;
    Countdown started;
    auto fillers = DispatchQueue::concurrent("test.fillers");
    const int threads = static_cast<int>(detail::WorkerPool::maxThreads);
    for (int i = 0; i < threads + 4; ++i) {
        fillers->async([&] {
            started.add();
            detail::BlockingScope blocked;
            release.waitOpen();
        });
    }
    ASSERT_TRUE(started.waitFor(threads));

    auto outer = DispatchQueue::serial("test.outer");
    auto inner = DispatchQueue::serial("test.inner");
    auto wide = DispatchQueue::concurrent("test.wide");
    std::vector<int> order;
    std::vector<std::thread::id> ranOn;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        outer->async([&] { order.push_back(1), ranOn.push_back(std::this_thread::get_id()); });
        outer->async([&] { order.push_back(2), ranOn.push_back(std::this_thread::get_id()); });
        outer->sync([&] {
            inner->sync([&] { order.push_back(3); });
            wide->sync([&] { order.push_back(4); });
            wide->syncBarrier([&] { order.push_back(5); });
        });
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool ranWhileFull = done;
    release.open();
    caller.join();
    EXPECT_TRUE(ranWhileFull);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ranOn, (std::vector<std::thread::id>(2, ranOn.empty() ? std::thread::id{} : ranOn.front())));
    MainQueue::drain();
}

TEST(DispatchQueue, SyncRethrowsWhatTheWorkThrew) {
    auto queue = DispatchQueue::serial("test.throw");
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    bool stillRuns = false;
    queue->sync([&] { stillRuns = true; });
    EXPECT_TRUE(stillRuns);
}

}  // namespace
}  // namespace vt::platform

namespace vt::platform {
namespace {

// The calling thread's nice value (Linux keeps one per thread).
int threadNice() { return ::getpriority(PRIO_PROCESS, 0); }

// A fresh pool whose one thread is held until `busy` opens. Pools are never destroyed: their
// threads outlive the test.
detail::WorkerPool& freshPoolWithItsThreadBusy(const std::shared_ptr<Gate>& busy) {
    detail::WorkerPool& pool = *new detail::WorkerPool;
    std::promise<void> holding;
    pool.submit([&holding, busy] {
        holding.set_value();
        busy->waitOpen();
    });
    holding.get_future().wait();
    return pool;
}

// Background work runs at a lower priority than the rest, counted from the process's own (a
// program started under `nice` lowers its background further, never raises it), and work it
// hands to a queue of higher quality of service does not inherit that priority, even when the
// pool has to start a thread for it. CTest runs this case under `nice -n 15` too.
TEST(DispatchQueue, BackgroundWorkRunsAtALowerPriorityWithoutLoweringTheWorkItStarts) {
    const int normal = threadNice();
    const int lowered = std::min(normal + detail::WorkerPool::backgroundNice, 19);
    std::promise<int> background, utility;
    DispatchQueue::global(QoS::background)->async([&] { background.set_value(threadNice()); });
    DispatchQueue::global(QoS::utility)->async([&] { utility.set_value(threadNice()); });
    EXPECT_EQ(background.get_future().get(), lowered);
    EXPECT_EQ(utility.get_future().get(), normal);

    // The next job needs a new thread, asked for by a thread of lower priority.
    auto busy = std::make_shared<Gate>();
    detail::WorkerPool& pool = freshPoolWithItsThreadBusy(busy);
    // The nice value of the thread that runs a job sent to `target` from a thread of lower
    // priority.
    const auto niceOfJobSentFromLowered = [lowered](detail::WorkerPool& target) {
        std::promise<int> ran;
        std::thread loweredThread([&] {
            ASSERT_EQ(::setpriority(PRIO_PROCESS, 0, lowered), 0);
            target.submit([&] { ran.set_value(threadNice()); });
        });
        loweredThread.join();
        return ran.get_future().get();
    };
    EXPECT_EQ(niceOfJobSentFromLowered(pool), normal);
    busy->open();

    // A fresh pool whose very first job comes from a thread of lower priority.
    EXPECT_EQ(niceOfJobSentFromLowered(*new detail::WorkerPool), normal);
}

// Work nobody looks at yet runs in the idle scheduling and I/O classes (a nice value is
// relative and gives a program started with `nice -n 19` nothing lower), and what it hands
// on runs in the classes of the pool it goes to, even when the pool must start a thread for it.
TEST(DispatchQueue, IdleWorkRunsInTheIdleClassesWithoutPassingThemOn) {
    std::promise<ThreadClass> idle, utility;
    idleQueue()->async([&] { idle.set_value(threadClass()); });
    DispatchQueue::global(QoS::utility)->async([&] { utility.set_value(threadClass()); });
    EXPECT_EQ(idle.get_future().get(), (ThreadClass{true, true}));
    EXPECT_EQ(utility.get_future().get(), ThreadClass{});

    // The next job needs a new thread, asked for from an idle thread at the process's own
    // nice value (as every thread is in a program started with `nice -n 19`).
    auto busy = std::make_shared<Gate>();
    detail::WorkerPool& pool = freshPoolWithItsThreadBusy(busy);
    std::promise<ThreadClass> handedOn;
    std::thread idleThread([&] {
        ASSERT_TRUE(enterIdleClass());
        pool.submit([&] { handedOn.set_value(threadClass()); });
    });
    idleThread.join();
    EXPECT_EQ(handedOn.get_future().get(), ThreadClass{});
    busy->open();
}

}  // namespace
}  // namespace vt::platform
