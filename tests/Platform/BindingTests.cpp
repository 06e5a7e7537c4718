// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Observable/Binding.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vt::platform;

// A write that makes the parent replace the state holding the binding must not destroy
// the closure while it runs: the grid's scroll binding did exactly that on every wheel
// notch.
TEST(Binding, AClosureThatReplacesItsOwnBindingStaysAliveUntilItReturns) {
    struct State {
        Binding<int> binding;
    } state;
    auto capture = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = capture;
    bool aliveAfterReplacement = false;
    int got = 0;
    state.binding.set = [&, capture = std::move(capture)](int value) {
        state.binding = Binding<int>{};
        aliveAfterReplacement = !watch.expired();
        got = value + *capture;
    };
    state.binding.assign(3);
    EXPECT_TRUE(aliveAfterReplacement);
    EXPECT_EQ(got, 10);
    EXPECT_TRUE(watch.expired());

    state.binding.get = [&, keep = std::make_shared<int>(5)] {
        state.binding.get = nullptr;
        return *keep;
    };
    EXPECT_EQ(state.binding.value(), 5);
    EXPECT_EQ(state.binding.value(), 0);  // unset reads as the default
    state.binding.assign(1);              // unset drops the write
}
