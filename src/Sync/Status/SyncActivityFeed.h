// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The shared-folder activity log as the sync views read it. The log lives above sync, so
// the shared-folder service fills these hooks at start-up; without it the list is empty.
struct SyncActivityFeed {
    enum class Kind { applied, setAside, superseded, refused };

    struct Event {
        std::string id;
        std::chrono::system_clock::time_point date;
        Kind kind = Kind::applied;
        std::string title;
        std::string detail;
        std::optional<std::filesystem::path> revealURL;
    };

    // Newest first.
    std::function<std::vector<Event>()> events;
    // Events the user has not looked at yet, and setting that back to 0.
    std::function<int()> unseen;
    std::function<void()> markSeen;
    // Calls `changed` on the main thread whenever the events or the unseen count change.
    std::function<platform::Subscription(std::function<void()> changed)> observe;

    static void install(SyncActivityFeed feed);
    static SyncActivityFeed current();

    // Safe with any hook missing.
    std::vector<Event> eventList() const { return events ? events() : std::vector<Event>{}; }
    int unseenCount() const { return unseen ? unseen() : 0; }
    void setSeen() const {
        if (markSeen) markSeen();
    }
    platform::Subscription subscribe(std::function<void()> changed) const {
        return observe ? observe(std::move(changed)) : platform::Subscription{};
    }
};

// What the activity section shows: the four newest events and a line for the rest.
struct SyncActivitySummary {
    static constexpr std::size_t shownEvents = 4;

    std::vector<SyncActivityFeed::Event> shown;
    // "and 36 more in this session"; empty with four events or fewer.
    std::string moreText;

    static SyncActivitySummary make(const std::vector<SyncActivityFeed::Event>& events);
    // The symbol and whether it is orange (else the accent colour).
    static std::pair<std::string, bool> symbol(SyncActivityFeed::Kind kind);
};

}  // namespace vt
