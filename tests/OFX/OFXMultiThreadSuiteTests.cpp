// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Suites/OFXMultiThreadSuite.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vt {
namespace {

// What each call of the plug-in's function saw.
struct Call {
    unsigned index;
    unsigned count;
    // What multiThreadIndex answered inside the call. It must agree with index, which the suite
    // passed as an argument.
    unsigned reportedIndex;
    bool spawned;
    std::thread::id thread;
};

struct Calls {
    // Guards calls, which several workers append to at the same time.
    std::mutex mutex;
    std::vector<Call> calls;
};

// Runs as the plug-in's function on each worker. It questions the suite from inside the call,
// since the answers depend on the current thread, and stores them in the Calls that argument
// points to.
void record(unsigned index, unsigned count, void* argument) {
    const OfxMultiThreadSuiteV1& suite = ofxMultiThreadSuite();
    // 99 is higher than any index these tests produce, so a query that wrote nothing would be
    // noticed.
    unsigned reported = 99;
    suite.multiThreadIndex(&reported);
    const bool spawned = suite.multiThreadIsSpawnedThread() != 0;
    auto& calls = *static_cast<Calls*>(argument);
    std::lock_guard lock(calls.mutex);
    calls.calls.push_back({index, count, reported, spawned, std::this_thread::get_id()});
}

class OFXMultiThreadSuiteTest : public ::testing::Test {
protected:
    // The override outlives a test object, so it is removed here, which also happens after a
    // failed assertion.
    void TearDown() override { setOFXHardwareThreadCountForTesting(std::nullopt); }

    // multiThread returns only when its calls have finished, so the local Calls can be handed to
    // the workers by address and read here without the lock.
    std::vector<Call> run(unsigned requested) {
        Calls calls;
        EXPECT_EQ(suite.multiThread(record, requested, &calls), kOfxStatOK);
        return calls.calls;
    }

    const OfxMultiThreadSuiteV1& suite = ofxMultiThreadSuite();
};

TEST_F(OFXMultiThreadSuiteTest, WorkerCountLeavesTwoHardwareThreadsFreeAndNeverExceedsTheRequest) {
    struct Case {
        unsigned requested, hardware, workers;
    };
    // The result is the smaller of the request and the hardware count less two, with that second
    // number never below one. So 8 on 4 gives 2, 8 on 1 gives 1, and 5 on 10 gives 5 although 8
    // are free. A request for 0 stays 0.
    const Case cases[] = {{8, 4, 2}, {8, 3, 1}, {8, 1, 1}, {5, 10, 5}, {100, 16, 14}, {1, 16, 1}, {0, 16, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ofxWorkerCount(c.requested, c.hardware), c.workers) << c.requested << " on " << c.hardware;
}

TEST_F(OFXMultiThreadSuiteTest, EachSpawnedCallHasItsOwnIndexAndKnowsItIsSpawned) {
    // Ten hardware threads leave eight workers, just enough for the eight calls requested. The CPU
    // count given to plug-ins is still the full 10.
    setOFXHardwareThreadCountForTesting(10);
    unsigned cpus = 0;
    EXPECT_EQ(suite.multiThreadNumCPUs(&cpus), kOfxStatOK);
    EXPECT_EQ(cpus, 10u);

    const std::vector<Call> calls = run(8);

    ASSERT_EQ(calls.size(), 8u);
    std::set<unsigned> indices;
    for (const Call& call : calls) {
        indices.insert(call.index);
        EXPECT_EQ(call.count, 8u);
        EXPECT_EQ(call.reportedIndex, call.index);
        EXPECT_TRUE(call.spawned);
    }
    // Eight different indices with 7 as the highest can only be 0 to 7, each used once.
    EXPECT_EQ(indices.size(), 8u);
    EXPECT_EQ(*indices.rbegin(), 7u);

    // The calling thread is no spawned thread, before or after.
    unsigned index = 99;
    suite.multiThreadIndex(&index);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(suite.multiThreadIsSpawnedThread(), 0);
}

TEST_F(OFXMultiThreadSuiteTest, AskingForMoreThreadsThanWorkersRunsOneCallPerWorker) {
    // Four hardware threads leave two workers, so a request for 8 makes two calls. Each is told a
    // count of 2, which is the number a plug-in must divide its work by.
    setOFXHardwareThreadCountForTesting(4);
    const std::vector<Call> calls = run(8);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].count, 2u);
    // The calls are stored in the order they get the lock, so either index may come first. A sum
    // of 1 accepts both orders.
    EXPECT_EQ(calls[0].index + calls[1].index, 1u);
}

TEST_F(OFXMultiThreadSuiteTest, OneWorkerOrNoneRunsOnceOnTheCallingThread) {
    setOFXHardwareThreadCountForTesting(16);
    // A request for 0 gives a worker count of 0, yet the function must still run once, or the
    // plug-in's work would be left undone.
    for (unsigned requested : {0u, 1u}) {
        const std::vector<Call> calls = run(requested);
        ASSERT_EQ(calls.size(), 1u) << requested;
        EXPECT_EQ(calls[0].index, 0u);
        EXPECT_EQ(calls[0].count, 1u);
        EXPECT_FALSE(calls[0].spawned);
        EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(suite.multiThread(nullptr, 4, nullptr), kOfxStatErrBadHandle);
}

TEST_F(OFXMultiThreadSuiteTest, MutexesAreRecursiveAndTryLockFailsWhileAnotherThreadHoldsOne) {
    OfxMutexHandle mutex = nullptr;
    ASSERT_EQ(suite.mutexCreate(&mutex, 3), kOfxStatOK);  // starts unlocked whatever the count
    // Tried from another thread because the mutex is recursive: the creating thread would succeed
    // even if it already held the lock. The unlock happens on the thread that took it.
    EXPECT_EQ(std::async(std::launch::async, [&] {
                  const OfxStatus status = suite.mutexTryLock(mutex);
                  if (status == kOfxStatOK) suite.mutexUnLock(mutex);
                  return status;
              }).get(),
              kOfxStatOK);

    ASSERT_EQ(suite.mutexLock(mutex), kOfxStatOK);
    EXPECT_EQ(suite.mutexTryLock(mutex), kOfxStatOK);  // recursive on the holding thread
    // get() waits for the other thread while this one still holds the mutex, so the failure does
    // not depend on timing.
    EXPECT_EQ(std::async(std::launch::async, [&] { return suite.mutexTryLock(mutex); }).get(), kOfxStatFailed);
    // Two successful locks need two unlocks before the mutex may be destroyed.
    suite.mutexUnLock(mutex);
    suite.mutexUnLock(mutex);

    EXPECT_EQ(suite.mutexDestroy(mutex), kOfxStatOK);
    EXPECT_EQ(suite.mutexDestroy(nullptr), kOfxStatOK);
    EXPECT_EQ(suite.mutexCreate(nullptr, 0), kOfxStatErrBadHandle);
}

}  // namespace
}  // namespace vt
