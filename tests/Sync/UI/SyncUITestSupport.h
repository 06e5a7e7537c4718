// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "Sync/Status/SyncActivityFeed.h"

#include <memory>
#include <vector>

namespace vt::test {

// An activity log the sync views can read through the feed's hooks.
struct FakeActivityLog {
    platform::Published<std::vector<SyncActivityFeed::Event>> events;
    platform::Published<int> unseen{0};

    // The hooks capture this object's address, so the log must outlive the feeds made from it and
    // must not be moved or copied in the meantime.
    SyncActivityFeed feed() {
        SyncActivityFeed feed;
        feed.events = [this] { return events.get(); };
        feed.unseen = [this] { return unseen.get(); };
        // Marking as seen when the count is already 0 changes nothing, so observers are not
        // notified again.
        feed.markSeen = [this] { unseen.setIfChanged(0); };
        feed.observe = [this](std::function<void()> changed) {
            // Both values in one subscription handle.
            auto a = std::make_shared<platform::Subscription>(events.subscribe([changed](const auto&) { changed(); }));
            auto b = std::make_shared<platform::Subscription>(unseen.subscribe([changed](const auto&) { changed(); }));
            // The shared pointers let the lambda own both subscriptions and still be copyable.
            // Ending the returned handle ends the two together.
            return platform::Subscription([a, b] {
                a->reset();
                b->reset();
            });
        };
        return feed;
    }

    void fill(std::size_t count, std::chrono::system_clock::time_point now = {}) {
        std::vector<SyncActivityFeed::Event> list;
        for (std::size_t i = 0; i < count; ++i) {
            SyncActivityFeed::Event e;
            e.id = std::to_string(i);
            // Event 0 is 1 minute old, event 1 is 4 and event 2 is 7, so the list runs from newest
            // to oldest.
            e.date = now - std::chrono::minutes(3 * i + 1);
            // The kinds repeat in a cycle of four, so any four neighbouring events show each kind
            // once.
            e.kind = i % 4 == 0 ? SyncActivityFeed::Kind::applied
                     : i % 4 == 1 ? SyncActivityFeed::Kind::setAside
                     : i % 4 == 2 ? SyncActivityFeed::Kind::superseded
                                  : SyncActivityFeed::Kind::refused;
            e.title = "Anna edited IMG_" + std::to_string(1000 + i) + ".CR3";
            e.detail = "Rome \u00b7 rating and keywords";
            // Events with an even number have a file to reveal and the others have none, which
            // covers rows with and without a path.
            if (i % 2 == 0) e.revealURL = "/home/me/Pictures/Rome/IMG_" + std::to_string(1000 + i) + ".CR3";
            list.push_back(std::move(e));
        }
        // The finished list is published in one step, so observers do not see it half filled.
        events.set(std::move(list));
    }
};

}  // namespace vt::test
