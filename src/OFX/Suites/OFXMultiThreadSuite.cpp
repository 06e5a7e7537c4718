// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Suites/OFXMultiThreadSuite.h"

#include "Platform/Dispatch/DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <thread>

namespace vt {

namespace {

// Gives plug-ins worker threads, a thread identity and mutexes through one table of C functions.
// multiThread sizes the work with ofxHardwareThreadCount and ofxWorkerCount, then queues the calls
// in a group and waits for it. Around a queued call, SpawnedCallScope sets the thread-local index
// and flag that multiThreadIndex and multiThreadIsSpawnedThread read back on that thread. A
// nonzero value here replaces the machine's thread count for the whole suite; zero means no
// override.
std::atomic<unsigned> gHardwareThreadsForTesting{0};

// Who the calling thread is to the plug-in: set for the length of one spawned call, so a
// pool thread that runs several calls (or an unrelated job afterwards) answers correctly.
thread_local unsigned tThreadIndex = 0;
thread_local bool tSpawned = false;

class SpawnedCallScope {
public:
    // Saves the previous identity instead of assuming 0 and false, so scopes nested on one thread
    // unwind to the outer call's values.
    explicit SpawnedCallScope(unsigned index) : index_(tThreadIndex), spawned_(tSpawned) {
        tThreadIndex = index;
        tSpawned = true;
    }
    ~SpawnedCallScope() {
        tThreadIndex = index_;
        tSpawned = spawned_;
    }
    SpawnedCallScope(const SpawnedCallScope&) = delete;
    SpawnedCallScope& operator=(const SpawnedCallScope&) = delete;

private:
    unsigned index_;
    bool spawned_;
};

std::recursive_mutex* mutexOf(OfxMutexHandle handle) { return reinterpret_cast<std::recursive_mutex*>(handle); }

OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg) {
    if (!func) return kOfxStatErrBadHandle;
    const unsigned n = ofxWorkerCount(nThreads, ofxHardwareThreadCount());
    // Covers a request for 0 as well: the function still runs once, as call 0 of 1, and the thread
    // keeps the identity it already had.
    if (n <= 1) {
        func(0, 1, customArg);
        return kOfxStatOK;
    }
    const auto queue = platform::DispatchQueue::global(platform::QoS::utility);
    platform::DispatchGroup group;
    for (unsigned i = 0; i < n; ++i) {
        group.async(queue, [func, i, n, customArg] {
            SpawnedCallScope scope(i);
            func(i, n, customArg);
        });
    }
    // customArg is passed on as a bare pointer, so returning before the last call ends could leave
    // calls using data the plug-in has released.
    group.wait();
    return kOfxStatOK;
}

OfxStatus multiThreadNumCPUs(unsigned int* nCPUs) {
    if (nCPUs) *nCPUs = ofxHardwareThreadCount();
    return kOfxStatOK;
}

OfxStatus multiThreadIndex(unsigned int* threadIndex) {
    if (threadIndex) *threadIndex = tThreadIndex;
    return kOfxStatOK;
}

int multiThreadIsSpawnedThread() { return tSpawned ? 1 : 0; }

// The lock count argument is ignored: every mutex starts unlocked.
OfxStatus mutexCreate(OfxMutexHandle* mutex, int) {
    if (!mutex) return kOfxStatErrBadHandle;
    // A failed allocation gives null here, stored as the handle and reported as a memory error,
    // instead of throwing into the plug-in.
    auto* made = new (std::nothrow) std::recursive_mutex();
    *mutex = reinterpret_cast<OfxMutexHandle>(made);
    return made ? kOfxStatOK : kOfxStatErrMemory;
}

OfxStatus mutexDestroy(const OfxMutexHandle mutex) {
    // Deleting null does nothing, so a null handle answers OK here, unlike in the lock calls.
    delete mutexOf(mutex);
    return kOfxStatOK;
}

OfxStatus mutexLock(const OfxMutexHandle mutex) {
    if (!mutex) return kOfxStatErrBadHandle;
    mutexOf(mutex)->lock();
    return kOfxStatOK;
}

OfxStatus mutexUnLock(const OfxMutexHandle mutex) {
    if (!mutex) return kOfxStatErrBadHandle;
    mutexOf(mutex)->unlock();
    return kOfxStatOK;
}

OfxStatus mutexTryLock(const OfxMutexHandle mutex) {
    if (!mutex) return kOfxStatErrBadHandle;
    return mutexOf(mutex)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}

constexpr OfxMultiThreadSuiteV1 kMultiThreadSuite{
    multiThread, multiThreadNumCPUs, multiThreadIndex, multiThreadIsSpawnedThread, mutexCreate,
    mutexDestroy, mutexLock,         mutexUnLock,      mutexTryLock,
};

}  // namespace

const OfxMultiThreadSuiteV1& ofxMultiThreadSuite() { return kMultiThreadSuite; }

unsigned ofxWorkerCount(unsigned requested, unsigned hardwareThreads) {
    // 8 hardware threads give 6 workers, 4 give 2, and 3 or fewer give 1. Asking for 4 of those 6
    // gets 4; asking for 0 gets 0.
    const unsigned workers = hardwareThreads > 3 ? hardwareThreads - 2 : 1;
    return std::min(workers, requested);
}

unsigned ofxHardwareThreadCount() {
    if (const unsigned forTesting = gHardwareThreadsForTesting.load()) return forTesting;
    // hardware_concurrency may return 0 when the count cannot be determined.
    return std::max(1u, std::thread::hardware_concurrency());
}

void setOFXHardwareThreadCountForTesting(std::optional<unsigned> count) {
    gHardwareThreadsForTesting.store(count.value_or(0));
}

}  // namespace vt
