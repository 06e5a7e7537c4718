// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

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
// Background work has a pool of its own whose threads run at a lower priority (a higher nice
// value than the process's own), so that on a busy machine what the user waits for gets the
// processors first. Work nobody looks at yet has a third pool, in the idle scheduling and
// I/O classes: a nice value is relative, and a process started with `nice -n 19` has no
// lower one to give its background threads.
class WorkerPool {
public:
    using Job = std::function<void()>;

    // The pool of every quality of service above background.
    static WorkerPool& shared();
    // The pool that runs work of the quality of service.
    static WorkerPool& forQoS(QoS qos);
    // The pool in the idle classes.
    static WorkerPool& idle();
    // The pool whose thread calls this, or null.
    static WorkerPool* ofThisThread();

    // How much lower than the process the background pool's threads run.
    static constexpr int backgroundNice = 10;
    // The lowest priority there is; a process already near it gets no lower.
    static constexpr int lowestNice = 19;

    // The nice value of the process (its main thread's: Linux keeps one per thread).
    static int processNice();

    // Far above what the program needs at once; a bound so that a runaway chain of blocked
    // threads ends in a visible stall instead of exhausting the process.
    static constexpr std::size_t maxThreads = 64;

    void submit(Job job);

    // A worker that is about to wait for other queued work says so, so the pool can start
    // another thread for that work. Off the pool's threads these do nothing.
    void enterBlocking();
    void leaveBlocking();

    // `niceOffset`: how much lower than the process the pool's threads run (0: at its
    // priority); `idleClass`: its threads also enter the idle scheduling and I/O classes.
    explicit WorkerPool(int niceOffset = 0, bool idleClass = false);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    struct Worker;  // one per thread, defined in the .cpp

private:

    bool starvedLocked() const { return jobs_.size() > idle_; }
    // The nice value the pool's threads run at: the process's own lowered by the offset. Read
    // when needed, so that a process started under `nice` or reniced keeps the distance.
    int threadNice() const;
    bool mayAddRunningLocked() const;
    // Starts a thread from this thread, or has the watchdog start it when this thread runs at
    // a lower priority than the pool's: a new thread inherits its creator's nice value and
    // scheduling class and could never raise them again.
    void addThreadLocked();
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
    const int niceOffset_;
    const bool idleClass_;
    bool watchdogStarted_ = false;
    bool spawnWanted_ = false;
};

// Marks the calling pool thread as blocked for the life of the object.
class BlockingScope {
public:
    BlockingScope() : pool_(WorkerPool::ofThisThread()) {
        if (pool_) pool_->enterBlocking();
    }
    ~BlockingScope() {
        if (pool_) pool_->leaveBlocking();
    }
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

private:
    WorkerPool* pool_;
};

}  // namespace vt::platform::detail
