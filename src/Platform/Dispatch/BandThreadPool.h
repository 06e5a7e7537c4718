// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::platform {

// A fixed set of worker threads that split numbered pieces of work (row bands) with the
// calling thread: one set for the RAW decode, the develop and the pixel conversions. The
// caller always works too, so a call made from inside a band (or while every worker is busy
// with another caller) still finishes. The window's calls (from the main thread: a frame the
// user waits for) go first: queued ahead of the others, and workers busy with another call
// leave it after their current piece to help, since the background's many calls (a folder's
// thumbnails resampled on every render worker) would otherwise keep them all.
class BandThreadPool {
public:
    // One worker per hardware thread but one (the caller is the last).
    static BandThreadPool& shared();

    explicit BandThreadPool(int workers);
    ~BandThreadPool();
    BandThreadPool(const BandThreadPool&) = delete;
    BandThreadPool& operator=(const BandThreadPool&) = delete;

    // Threads a call can use: the workers plus the caller.
    int threadCount() const { return static_cast<int>(threads_.size()) + 1; }

    // Calls body(i) once for every i in [0, count), on at most maxThreads threads including
    // the caller (0 or less: all of them), and returns when every call has returned.
    void parallelFor(int count, int maxThreads, const std::function<void(int)>& body);

private:
    struct Job;
    // `yieldToWindow`: stop taking pieces once a call of the window waits for helpers.
    void runPieces(Job& job, bool yieldToWindow);
    void workerLoop();
    // Under mutex_, after any change to jobs_.
    void noteWindowWaitingLocked();

    std::mutex mutex_;
    // Moved on whenever a job is queued (and at the end); idle workers wait on it (WordWait.h).
    // Not a condition variable: glibc's signal waits for the waiters it woke before to have
    // run, so on a busy machine a frame's caller stalled in it until its helpers got a processor.
    std::atomic<std::uint32_t> wakeups_{0};
    std::deque<std::shared_ptr<Job>> jobs_;
    // The window's call at the front of jobs_ still wants helpers.
    std::atomic<bool> windowWaiting_{false};
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vt::platform
