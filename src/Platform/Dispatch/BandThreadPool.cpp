// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/BandThreadPool.h"

#include "Platform/Dispatch/MainQueue.h"

#include <algorithm>

namespace vt::platform {

struct BandThreadPool::Job {
    const std::function<void(int)>* body = nullptr;
    int count = 0;
    int helpersWanted = 0;
    int helpersJoined = 0;  // guarded by the pool's mutex
    bool window = false;
    std::atomic<int> next{0};
    std::atomic<int> finished{0};
    std::mutex doneMutex;
    std::condition_variable done;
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
    wake_.notify_all();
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
        if (job.finished.fetch_add(1) + 1 == job.count) {
            std::lock_guard<std::mutex> lock(job.doneMutex);
            job.done.notify_all();
        }
    }
}

void BandThreadPool::workerLoop() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping
            job = jobs_.front();
            if (++job->helpersJoined >= job->helpersWanted) {
                jobs_.pop_front();
                noteWindowWaitingLocked();
            }
        }
        runPieces(*job, true);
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
    for (int i = 0; i < job->helpersWanted; ++i) wake_.notify_one();

    runPieces(*job, false);
    {
        // Workers that have not come yet find nothing to do; do not leave them the job.
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
        noteWindowWaitingLocked();
    }
    std::unique_lock<std::mutex> lock(job->doneMutex);
    job->done.wait(lock, [&] { return job->finished.load() == job->count; });
}

}  // namespace vt::platform
