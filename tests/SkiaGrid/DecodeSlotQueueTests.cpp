// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridTestSupport.h"
#include "SkiaGrid/Thumbnails/DecodeSlotQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

using Reason = DecodeSlotQueue::DropReason;

// Checks how the decode queue hands out its slots and which waiting jobs it gives up, without real
// threads. Jobs go to a held queue that runs them only when the test says so, which makes the
// running and waiting counts exact at any step. What ran, and what was dropped and why, is written
// to a log and compared in order.
struct Log {
    std::vector<std::string> ran;
    std::vector<std::pair<std::string, Reason>> dropped;
};

// The closures copy the name but refer to the log, so the jobs have to be run or dropped before
// the log goes out of scope; runAll sees to that.
void submit(DecodeSlotQueue& queue, Log& log, const std::string& key, const std::string& name) {
    queue.submit(
        key, [&log, name] { log.ran.push_back(name); },
        [&log, name](Reason reason) { log.dropped.emplace_back(name, reason); });
}

TEST(DecodeSlotQueue, RunsAtMostItsSlotsAndNeverParksAThread) {
    auto held = test::HeldQueue::make();
    auto queue = DecodeSlotQueue::make(2, 100, held);
    Log log;
    for (int i = 0; i < 6; ++i) submit(*queue, log, "k" + std::to_string(i), "job" + std::to_string(i));
    // Every submit returned at once; two jobs were handed to the queue, four wait in line.
    EXPECT_EQ(held->heldCount(), 2u);
    EXPECT_EQ(queue->runningCount(), 2);
    EXPECT_EQ(queue->waitingCount(), 4u);
    held->run(1);  // a finished job hands its slot to the oldest waiting one
    EXPECT_EQ(held->heldCount(), 2u);
    held->runAll();
    // job1 was run by hand first and its slot went to job2, which lined up behind job0. From then
    // on a finished job lets in the oldest waiting one.
    EXPECT_EQ(log.ran, (std::vector<std::string>{"job1", "job0", "job2", "job3", "job4", "job5"}));
    EXPECT_EQ(queue->runningCount(), 0);
    EXPECT_TRUE(log.dropped.empty());
}

TEST(DecodeSlotQueue, ALaterJobOfTheSameKeyTakesTheWaitingOnesPlace) {
    auto held = test::HeldQueue::make();
    auto queue = DecodeSlotQueue::make(1, 100, held);
    Log log;
    submit(*queue, log, "a", "preview of a");  // runs
    submit(*queue, log, "a", "first answer of a");
    submit(*queue, log, "b", "b");
    submit(*queue, log, "a", "final answer of a");
    held->runAll();
    // The running job of "a" is left alone; only the waiting one is replaced. The newcomer goes to
    // the back of the line, so "b" runs before it.
    EXPECT_EQ(log.ran, (std::vector<std::string>{"preview of a", "b", "final answer of a"}));
    EXPECT_EQ(log.dropped, (std::vector<std::pair<std::string, Reason>>{{"first answer of a", Reason::replaced}}));
}

TEST(DecodeSlotQueue, AFullLineDropsItsOldestJob) {
    auto held = test::HeldQueue::make();
    auto queue = DecodeSlotQueue::make(1, 2, held);
    Log log;
    // "a" takes the only slot, "b" and "c" fill the line of two, and "d" pushes out "b", the
    // oldest.
    for (const char* key : {"a", "b", "c", "d"}) submit(*queue, log, key, key);
    EXPECT_EQ(queue->waitingCount(), 2u);
    held->runAll();
    EXPECT_EQ(log.ran, (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(log.dropped, (std::vector<std::pair<std::string, Reason>>{{"b", Reason::overflow}}));
}

TEST(DecodeSlotQueue, DefaultSlotsLeaveTwoProcessorsFree) {
    // Two fewer than the processors but at least 2: 5 gives 3 and 16 gives 14, while 1 and 4 both
    // give 2.
    const std::pair<unsigned, int> cases[] = {{1, 2}, {4, 2}, {5, 3}, {8, 6}, {16, 14}};
    for (const auto& [processors, slots] : cases) EXPECT_EQ(DecodeSlotQueue::defaultSlotCount(processors), slots);
}

}  // namespace
}  // namespace vt
