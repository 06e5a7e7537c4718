// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/BandThreadPool.h"
#include "Platform/Dispatch/WorkerPool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::platform {
namespace {

using detail::WorkerPool;

// The shared pool may first be asked for by background work of lowered priority; its workers
// must still run at the process's priority, or every frame developed on them crawls on a busy
// machine. CTest runs this case under `nice -n 15` too.
TEST(BandThreadPool, WorkersRunAtTheProcessPriorityWhoeverAsksFirst) {
    const int processNice = WorkerPool::processNice();
    std::vector<int> workerNices;
    std::thread background([&] {
        ASSERT_EQ(::setpriority(PRIO_PROCESS, 0, std::min(processNice + WorkerPool::backgroundNice, WorkerPool::lowestNice)), 0);
        ASSERT_GT(::getpriority(PRIO_PROCESS, 0), processNice);
        BandThreadPool& pool = BandThreadPool::shared();
        const int workers = std::min(pool.threadCount() - 1, 3);
        ASSERT_GT(workers, 0);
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
    ASSERT_FALSE(workerNices.empty());
    for (int nice : workerNices) EXPECT_EQ(nice, processNice);
}

}  // namespace
}  // namespace vt::platform
