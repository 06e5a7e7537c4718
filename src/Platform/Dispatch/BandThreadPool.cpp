// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/BandThreadPool.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/WordWait.h"
#include "Platform/System/ThreadClass.h"

#include <algorithm>

namespace vt::platform {

struct BandThreadPool::Job {
    const std::function<void(int)>* body = nullptr;
    int count = 0;
    int helpersWanted = 0;
    int helpersJoined = 0;  // guarded by the pool's mutex
    bool window = false;
    std::atomic<int> next{0};
    // The caller waits on it until it reaches `count`.
    std::atomic<std::uint32_t> finished{0};
};

BandThreadPool& BandThreadPool::shared() {
    static BandThreadPool pool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) - 1);
    return pool;
}

namespace {

// Made before main, on the main thread. A thread starts at the priority of the thread that
// starts it and cannot raise it again; the pool's first user is often background work
// (nice 10), and the workers would keep its priority for the life of the process: on a busy
// machine the editor's frames, developed on them, would get almost no processor time.
[[maybe_unused]] BandThreadPool& startedAtLaunch = BandThreadPool::shared();

}  // namespace

BandThreadPool::BandThreadPool(int workers) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { workerLoop(); });
}

BandThreadPool::~BandThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wakeups_.fetch_add(1, std::memory_order_release);
    wakeAllWaiting(wakeups_);
    for (auto& t : threads_) t.join();
}

void BandThreadPool::noteWindowWaitingLocked() {
    windowWaiting_.store(!jobs_.empty() && jobs_.front()->window, std::memory_order_relaxed);
}

void BandThreadPool::runPieces(Job& job, bool yieldToWindow) {
    for (;;) {
        // The pieces left are done by this job's caller and its other helpers.
        if (yieldToWindow && !job.window && windowWaiting_.load(std::memory_order_relaxed)) return;
        const int i = job.next.fetch_add(1);
        if (i >= job.count) return;
        (*job.body)(i);
        if (job.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == std::uint32_t(job.count))
            wakeAllWaiting(job.finished);
    }
}

void BandThreadPool::workerLoop() {
    // A frame of the window waits for its last band: a helper that woke for it and then waited
    // for a processor held the frame up.
    takeShortTimeSlices();
    for (;;) {
        // Read before looking for a job: a job queued after the look moves it on, so the
        // wait below returns at once instead of missing that job.
        const std::uint32_t seen = wakeups_.load(std::memory_order_acquire);
        std::shared_ptr<Job> job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            if (!jobs_.empty()) {
                job = jobs_.front();
                if (++job->helpersJoined >= job->helpersWanted) {
                    jobs_.pop_front();
                    noteWindowWaitingLocked();
                }
            }
        }
        if (job) runPieces(*job, true);
        else waitWhileEqual(wakeups_, seen);
    }
}

void BandThreadPool::parallelFor(int count, int maxThreads, const std::function<void(int)>& body) {
    if (count <= 0) return;
    int threads = maxThreads <= 0 ? threadCount() : std::min(maxThreads, threadCount());
    threads = std::min(threads, count);
    if (threads <= 1) {
        for (int i = 0; i < count; ++i) body(i);
        return;
    }

    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->helpersWanted = threads - 1;
    job->window = MainQueue::isMainThread();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (job->window) jobs_.push_front(job);
        else jobs_.push_back(job);
        noteWindowWaitingLocked();
    }
    wakeups_.fetch_add(1, std::memory_order_release);
    if (job->helpersWanted >= static_cast<int>(threads_.size())) wakeAllWaiting(wakeups_);
    else wakeWaiting(wakeups_, job->helpersWanted);

    runPieces(*job, false);
    {
        // Workers that have not come yet find nothing to do; do not leave them the job.
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
        noteWindowWaitingLocked();
    }
    for (std::uint32_t finished = job->finished.load(std::memory_order_acquire); finished != std::uint32_t(job->count);
         finished = job->finished.load(std::memory_order_acquire))
        waitWhileEqual(job->finished, finished);
}

}  // namespace vt::platform
