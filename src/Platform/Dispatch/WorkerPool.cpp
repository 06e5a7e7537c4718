// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/WorkerPool.h"

#include "Platform/Dispatch/CurrentQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/System/ThreadClass.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace vt::platform::detail {

namespace {

// How long an idle thread waits for work before it exits.
constexpr auto kIdleTimeout = std::chrono::seconds(10);
// How often the watchdog looks at a pool whose jobs are waiting for a thread.
constexpr auto kWatchdogPeriod = std::chrono::milliseconds(50);

thread_local WorkerPool* tlsPool = nullptr;

// True when the kernel reports the thread as running or runnable. Threads that wait
// (sleeping, in I/O) leave their core free, so the pool may add another one.
bool threadIsRunning(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    // "tid (comm) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    return line[close + 2] == 'R';
}

}  // namespace

struct WorkerPool::Worker {
    pid_t tid = 0;
    bool busy = false;
    int blocked = 0;  // depth of BlockingScopes on this thread
};

namespace {
thread_local WorkerPool::Worker* tlsWorker = nullptr;
}  // namespace

WorkerPool& WorkerPool::shared() {
    static NoDestructor<WorkerPool> pool;
    return pool.get();
}

WorkerPool& WorkerPool::forQoS(QoS qos) {
    if (qos != QoS::background) return shared();
    static NoDestructor<WorkerPool> background(backgroundNice);
    return background.get();
}

WorkerPool& WorkerPool::idle() {
    static NoDestructor<WorkerPool> pool(backgroundNice, true);
    return pool.get();
}

WorkerPool* WorkerPool::ofThisThread() { return tlsPool; }

namespace {

// Made before main, on the main thread, so that each pool's watchdog starts at the process's
// own priority: the first job of the pool above background often comes from a background
// thread, and a watchdog (or worker) that thread started would keep its lower priority for
// the life of the process.
[[maybe_unused]] WorkerPool& sharedStartedAtLaunch = WorkerPool::shared();
[[maybe_unused]] WorkerPool& backgroundStartedAtLaunch = WorkerPool::forQoS(QoS::background);
[[maybe_unused]] WorkerPool& idleStartedAtLaunch = WorkerPool::idle();

}  // namespace

WorkerPool::WorkerPool(int niceOffset, bool idleClass)
    : softLimit_(std::max<std::size_t>(2, std::thread::hardware_concurrency())),
      niceOffset_(niceOffset),
      idleClass_(idleClass) {
    // Started by the thread that makes the pool, whatever thread later submits the first job.
    try {
        std::thread(&WorkerPool::watchdogMain, this).detach();
        watchdogStarted_ = true;
    } catch (const std::system_error&) {
        // Without it the pool still works; threads are then started by whoever submits.
    }
}

int WorkerPool::processNice() {
    // -1 is a valid nice value: only errno tells a failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    return errno == 0 ? nice : 0;
}

int WorkerPool::threadNice() const { return std::min(processNice() + niceOffset_, lowestNice); }

void WorkerPool::addThreadLocked() {
    // Linux keeps a nice value per thread; for the calling thread PRIO_PROCESS 0 reads its own.
    if (watchdogStarted_ && (::getpriority(PRIO_PROCESS, 0) > threadNice() ||
                             (!idleClass_ && platform::threadClass().idleScheduling))) {
        spawnWanted_ = true;
        watchCv_.notify_one();
        return;
    }
    spawnLocked();
}

bool WorkerPool::mayAddRunningLocked() const {
    return workers_.size() < maxThreads && workers_.size() - blocked_ < softLimit_;
}

void WorkerPool::submit(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (!starvedLocked()) {
        workCv_.notify_one();
    } else if (mayAddRunningLocked()) {
        addThreadLocked();
    } else {
        watchCv_.notify_one();
    }
}

void WorkerPool::enterBlocking() {
    if (tlsPool != this) return;
    std::lock_guard lock(mutex_);
    if (tlsWorker->blocked++ > 0) return;
    ++blocked_;
    if (!starvedLocked()) return;
    if (mayAddRunningLocked()) {
        addThreadLocked();
    } else {
        watchCv_.notify_one();
    }
}

void WorkerPool::leaveBlocking() {
    if (tlsPool != this) return;
    std::lock_guard lock(mutex_);
    if (--tlsWorker->blocked > 0) return;
    --blocked_;
}

void WorkerPool::spawnLocked() {
    auto worker = std::make_shared<Worker>();
    workers_.push_back(worker);
    try {
        // Detached: the pool outlives main(), and a thread still running at exit must
        // not be joined by a static destructor.
        std::thread(&WorkerPool::workerMain, this, worker).detach();
    } catch (const std::system_error& error) {
        workers_.pop_back();
        std::fprintf(stderr, "dispatch: cannot start a worker thread: %s\n", error.what());
        return;
    }
}

void WorkerPool::workerMain(std::shared_ptr<Worker> self) {
    tlsPool = this;
    tlsWorker = self.get();
    ::pthread_setname_np(::pthread_self(), idleClass_ ? "vt-dispatch-idle" : niceOffset_ > 0 ? "vt-dispatch-bg" : "vt-dispatch");
    // A thread the window's thread started inherits its short slices; queued work is not
    // what a frame waits for.
    platform::takeDefaultTimeSlices();
    if (niceOffset_ > 0) ::setpriority(PRIO_PROCESS, 0, threadNice());
    if (idleClass_) platform::enterIdleClass();
    std::unique_lock lock(mutex_);
    self->tid = ::gettid();
    for (;;) {
        if (jobs_.empty()) {
            ++idle_;
            const bool gotWork = workCv_.wait_for(lock, kIdleTimeout, [&] { return !jobs_.empty(); });
            --idle_;
            if (!gotWork) {
                workers_.erase(std::find(workers_.begin(), workers_.end(), self));
                return;
            }
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        self->busy = true;
        lock.unlock();
        runQueueThreadSetup();
        job();
        job = nullptr;  // release what the job captured before taking the lock again
        lock.lock();
        self->busy = false;
    }
}

void WorkerPool::watchdogMain() {
    ::pthread_setname_np(::pthread_self(), "vt-dispatch-wd");
    std::unique_lock lock(mutex_);
    std::vector<pid_t> busy;
    for (;;) {
        watchCv_.wait(lock, [&] { return starvedLocked(); });
        if (std::exchange(spawnWanted_, false)) {
            // A thread of lower priority asked for the thread it may not start itself.
            if (starvedLocked() && mayAddRunningLocked()) spawnLocked();
            continue;
        }
        watchCv_.wait_for(lock, kWatchdogPeriod);
        if (!starvedLocked() || workers_.size() >= maxThreads) continue;
        // Work is waiting and no thread is free. If fewer busy threads are really on a
        // core than the pool aims for, the others wait on something the pool cannot see
        // (a lock, a disk, a condition): start one more thread.
        busy.clear();
        for (const auto& worker : workers_) {
            if (worker->busy && !worker->blocked && worker->tid != 0) busy.push_back(worker->tid);
        }
        lock.unlock();
        std::size_t running = 0;
        for (pid_t tid : busy) running += threadIsRunning(tid) ? 1 : 0;
        lock.lock();
        if (starvedLocked() && workers_.size() < maxThreads && running < softLimit_) spawnLocked();
    }
}

}  // namespace vt::platform::detail
