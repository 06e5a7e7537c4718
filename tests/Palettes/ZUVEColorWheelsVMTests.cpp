// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/ColorWheels/ZUVEColorWheelsVM.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

// Records what the model reports to its owner, in order.
struct OwnerLog {
    // The order of the calls, by name. Each "live" here has its values at the same place among the
    // live entries of the list below. The callbacks keep a pointer to this log, so it must stay
    // where it is while attached.
    std::vector<std::string> events;
    std::vector<std::vector<float>> live;
    void attach(ZUVEColorWheelsVM& vm) {
        vm.attach([this] { events.push_back("begin"); },
                  [this](const std::vector<float>& v) {
                      events.push_back("live");
                      live.push_back(v);
                  },
                  [this] { events.push_back("commit"); });
    }
};

// Changes x in a copy of the wheel, so its other values stay as they were. setWheel only updates
// the model, and it is pushLiveChange that opens the gesture and reports to the owner.
void nudge(ZUVEColorWheelsVM& vm, int wheel, double x) {
    auto w = (*vm.wheels)[static_cast<std::size_t>(wheel)];
    w.x = x;
    vm.setWheel(wheel, w);
    vm.pushLiveChange();
}

using Events = std::vector<std::string>;

TEST(ZUVEColorWheelsVM, StepsWithinTheDelayAreOneGestureCommittedAfterTheLastStep) {
    test::ManualClockScope clock;
    ZUVEColorWheelsVM vm;
    OwnerLog owner;
    owner.attach(vm);
    nudge(vm, 0, 0.1);
    clock.advance(0.1);
    nudge(vm, 0, 0.2);
    EXPECT_EQ(owner.events, (Events{"begin", "live", "live"}));
    EXPECT_TRUE(vm.gestureOpen);
    // Each step restarts the delay. The last one was at 0.1 s, so the commit is due at 0.32 s: at
    // 0.31 s it is still pending, and at 0.33 s it has run.
    clock.advance(0.21);
    EXPECT_EQ(owner.events, (Events{"begin", "live", "live"})) << "the commit waits 0.22 s after the last step";
    clock.advance(0.02);
    EXPECT_EQ(owner.events, (Events{"begin", "live", "live", "commit"}));
    EXPECT_FALSE(vm.gestureOpen);
    // The first value is x of wheel 0, and a live report carries the whole list of 19 values, not
    // just the one that changed.
    EXPECT_FLOAT_EQ(owner.live.back()[0], 0.2f);
    ASSERT_EQ(owner.live.back().size(), 19u);
}

TEST(ZUVEColorWheelsVM, StepsHalfASecondApartAreTwoGestures) {
    test::ManualClockScope clock;
    ZUVEColorWheelsVM vm;
    OwnerLog owner;
    owner.attach(vm);
    nudge(vm, 1, 0.1);
    // Half a second is longer than the delay of 0.22 s, so the first gesture is committed before
    // the second step.
    clock.advance(0.5);
    nudge(vm, 1, 0.3);
    clock.advance(0.5);
    EXPECT_EQ(owner.events, (Events{"begin", "live", "commit", "begin", "live", "commit"}));
}

TEST(ZUVEColorWheelsVM, FlushCommitsAnOpenGestureOnceAndTheTimerThenDoesNothing) {
    test::ManualClockScope clock;
    ZUVEColorWheelsVM vm;
    OwnerLog first, second;
    first.attach(vm);
    nudge(vm, 2, 0.4);
    // Moving to another owner commits to the one the gesture began with.
    second.attach(vm);
    EXPECT_EQ(first.events, (Events{"begin", "live", "commit"}));
    // The delay of the first gesture runs out here. It has already been committed, so neither
    // owner may hear of it again.
    clock.advance(1.0);
    EXPECT_EQ(first.events, (Events{"begin", "live", "commit"}));
    EXPECT_TRUE(second.events.empty());
    vm.flush();
    EXPECT_TRUE(second.events.empty()) << "nothing open, nothing committed";
}

TEST(ZUVEColorWheelsVM, LoadIsIgnoredDuringAGestureAndNotifiesOnlyOnChange) {
    test::ManualClockScope clock;
    ZUVEColorWheelsVM vm;
    OwnerLog owner;
    owner.attach(vm);
    int wheelNotes = 0, rangeNotes = 0;
    // The subscriptions are kept in variables so that they last until the end of the test.
    auto s1 = vm.wheels.subscribe([&](const auto&) { ++wheelNotes; });
    auto s2 = vm.range.subscribe([&](const auto&) { ++rangeNotes; });

    // The values at 16 to 18 are the three ranges, and the one at 3 is x of wheel 3.
    std::vector<float> values(19, 0.0f);
    for (int k = 12; k < 16; ++k) values[static_cast<std::size_t>(k)] = 1;
    values[16] = 0.12f;
    values[17] = 0.22f;
    values[18] = 0.22f;
    values[3] = 0.5f;  // Global x

    auto w = (*vm.wheels)[0];
    w.exp = 0.7;  // kept by loading
    vm.setWheel(0, w);
    // Like exp above, temp has no place in the list, so loading must leave it alone.
    vm.temp = 3;
    nudge(vm, 1, 0.25);
    // The edits above have already notified, so the counts start again just before the load.
    wheelNotes = rangeNotes = 0;
    vm.load(values);
    EXPECT_EQ((*vm.wheels)[1].x, 0.25) << "a gesture in progress wins";
    EXPECT_EQ(wheelNotes, 0);
    // Lets the delay run out and the gesture commit, after which the same load is accepted.
    clock.advance(0.3);
    vm.load(values);
    EXPECT_EQ((*vm.wheels)[1].x, 0.0);
    EXPECT_DOUBLE_EQ((*vm.wheels)[3].x, 0.5);
    EXPECT_EQ((*vm.wheels)[0].exp, 0.7);
    EXPECT_EQ(vm.temp, 3);
    // Wheels 1 and 3 both change, but a load notifies once for the whole set.
    EXPECT_EQ(wheelNotes, 1);
    // The stored ranges are doubles of the floats: the same list again changes nothing.
    const int rangesAfterFirstLoad = rangeNotes;
    vm.load(values);
    EXPECT_EQ(wheelNotes, 1);
    EXPECT_EQ(rangeNotes, rangesAfterFirstLoad);
    EXPECT_EQ(owner.events, (Events{"begin", "live", "commit"})) << "loading reports nothing";
}

TEST(ZUVEColorWheelsVM, ResetsNeutralTestAndDetachedEdits) {
    test::ManualClockScope clock;
    ZUVEColorWheelsVM vm;
    // No owner: edits stay in the model.
    nudge(vm, 0, 0.5);
    // Without an owner there is nobody to commit to, so no gesture opens and no delay starts.
    EXPECT_FALSE(vm.gestureOpen);
    EXPECT_FALSE(vm.commitPending());
    EXPECT_FALSE(vm.isNeutral());

    OwnerLog owner;
    owner.attach(vm);
    EXPECT_TRUE(*vm.isPhoto);
    EXPECT_TRUE(*vm.chromaEnabled);
    EXPECT_EQ(*vm.statusNote, "");

    vm.setRangeElement(0, 0.3);
    vm.setRangeElement(2, 0.3);
    vm.resetWheel(3);  // Global: the ranges stay
    EXPECT_EQ(*vm.range, (std::vector<double>{0.3, 0.22, 0.3}));
    vm.setRangeElement(1, 0.4);
    vm.resetWheel(1);
    // Resetting one of the first three wheels also resets the range with the same index: element 1
    // goes from 0.4 back to 0.22, and the others keep their 0.3.
    EXPECT_EQ(*vm.range, (std::vector<double>{0.3, 0.22, 0.3}));
    // Wheels are numbered 0 to 3, and an index outside that is ignored.
    vm.resetWheel(4);
    vm.resetWheel(-1);
    vm.resetWheel(0);
    EXPECT_TRUE(vm.isNeutral()) << "ranges do not count";
    // Lets a commit that is still waiting run now, so that it cannot turn up in the cleared log.
    clock.advance(0.3);
    owner.events.clear();

    vm.resetAll();
    // resetAll changes only the model. The caller has to push the change for the owner to hear of
    // it.
    EXPECT_TRUE(owner.events.empty());
    vm.pushLiveChange();
    EXPECT_EQ(owner.events, (Events{"begin", "live"})) << "a reset of a neutral model still reports";
    vm.contrast = 1.5;
    EXPECT_FALSE(vm.isNeutral());
    vm.pivot = 2;
    vm.resetAll();
    EXPECT_EQ(vm.pivot, 0);

    // Attaching empty callbacks detaches the owner.
    vm.attach(nullptr, nullptr, nullptr);
    EXPECT_FALSE(*vm.isPhoto);
    EXPECT_EQ(*vm.statusNote, "No image");
    owner.attach(vm);
    EXPECT_EQ(*vm.statusNote, "") << "the footer shows the usage hint again";
}

}  // namespace
}  // namespace vt
