// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vt::platform::detail {

// The threads that every non-main queue runs on. A queue hands the pool a job whenever it
// has work to start; the pool keeps about one running thread per core, adds threads while
// the running ones are blocked (so a `sync` into another queue never starves), and lets
// threads that stayed idle for a while exit. The pool is never destroyed.
class WorkerPool {
public:
    using Job = std::function<void()>;

    static WorkerPool& shared();

    // Far above what the program needs at once; a bound so that a runaway chain of blocked
    // threads ends in a visible stall instead of exhausting the process.
    static constexpr std::size_t maxThreads = 64;

    void submit(Job job);

    // A worker that is about to wait for other queued work says so, so the pool can start
    // another thread for that work. Off the pool's threads these do nothing.
    void enterBlocking();
    void leaveBlocking();

    WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    struct Worker;  // one per thread, defined in the .cpp

private:

    bool starvedLocked() const { return jobs_.size() > idle_; }
    bool mayAddRunningLocked() const;
    void spawnLocked();
    void workerMain(std::shared_ptr<Worker> self);
    void watchdogMain();

    std::mutex mutex_;
    std::condition_variable workCv_;
    std::condition_variable watchCv_;
    std::deque<Job> jobs_;
    std::vector<std::shared_ptr<Worker>> workers_;
    std::size_t idle_ = 0;
    std::size_t blocked_ = 0;
    std::size_t softLimit_;
    bool watchdogStarted_ = false;
};

// Marks the calling pool thread as blocked for the life of the object.
class BlockingScope {
public:
    BlockingScope() { WorkerPool::shared().enterBlocking(); }
    ~BlockingScope() { WorkerPool::shared().leaveBlocking(); }
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;
};

}  // namespace vt::platform::detail
