// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Observable/Published.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vt::platform;

TEST(Published, SubscribersSeeEverySetInOrderAndSetIfChangedSkipsEqualValues) {
    Published<std::string> title("a");
    std::vector<std::string> seen;
    auto first = title.subscribe([&](const std::string& v) { seen.push_back("1:" + v); });
    auto second = title.subscribe([&](const std::string& v) { seen.push_back("2:" + v); });

    title.set("a");  // told even when unchanged
    title.setIfChanged("a");
    title.setIfChanged("b");
    title.modify([](std::string& v) { v += "c"; });
    EXPECT_EQ(seen, (std::vector<std::string>{"1:a", "2:a", "1:b", "2:b", "1:bc", "2:bc"}));
    EXPECT_EQ(*title, "bc");
    EXPECT_EQ(title->size(), 2u);
}

TEST(Published, UnsubscribingDuringNotifyIsSafe) {
    Published<int> value(0);
    std::vector<std::string> seen;
    std::optional<Subscription> self, later;
    self = value.subscribe([&](int v) {
        seen.push_back("self " + std::to_string(v));
        self.reset();  // ends its own subscription while being called
    });
    later = value.subscribe([&](int v) { seen.push_back("later " + std::to_string(v)); });

    value.set(1);
    value.set(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"self 1", "later 1", "later 2"}));
}

// An earlier subscriber that destroys the owner of a later one (a window closing a panel) must
// not have the later one called on the destroyed owner.
TEST(Published, ASubscriptionEndedByAnEarlierSubscriberIsNotCalled) {
    struct Panel {
        std::vector<int>* seen;
        Subscription subscription;
    };
    Published<int> value(0);
    std::vector<int> seen;
    auto panel = std::make_unique<Panel>();
    panel->seen = &seen;
    auto closer = value.subscribe([&](int v) {
        if (v == 2) panel.reset();
    });
    panel->subscription = value.subscribe([p = panel.get()](int v) { p->seen->push_back(v); });

    value.set(1);
    value.set(2);  // ASan reports the call on the freed panel if it still happens
    value.set(3);
    EXPECT_EQ(seen, (std::vector<int>{1}));
}

TEST(Published, SubscriptionEndsWithItsOwnerAndMayOutliveThePublisher) {
    int calls = 0;
    Subscription kept;
    {
        Published<int> value;
        {
            auto scoped = value.subscribe([&](int) { ++calls; });
            value.set(1);
        }
        value.set(2);  // the scoped one is gone
        kept = value.subscribe([&](int) { ++calls; });
        Subscription moved = std::move(kept);
        value.set(3);
        kept = std::move(moved);
    }
    kept.reset();  // publisher already destroyed: nothing to do, nothing to crash
    EXPECT_EQ(calls, 2);
}
