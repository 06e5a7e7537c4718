// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Status/SyncActivityFeed.h"

#include <mutex>

namespace vt {

namespace {
// Holds one activity feed for the whole process and condenses its events for display. The mutex
// guards the installed feed, which starts with no hooks, so reading it before an install gives an
// empty list. Readers get a copy, so the hooks run after the lock is released.
std::mutex feedMutex;
SyncActivityFeed& installedFeed() {
    static SyncActivityFeed feed;
    return feed;
}
}  // namespace

void SyncActivityFeed::install(SyncActivityFeed feed) {
    std::lock_guard lock(feedMutex);
    installedFeed() = std::move(feed);
}

SyncActivityFeed SyncActivityFeed::current() {
    std::lock_guard lock(feedMutex);
    return installedFeed();
}

SyncActivitySummary SyncActivitySummary::make(const std::vector<SyncActivityFeed::Event>& events) {
    SyncActivitySummary summary;
    // Capped so that the range stays inside the vector: 6 events show 4 and "and 2 more in this
    // session".
    const std::size_t shown = std::min(events.size(), shownEvents);
    summary.shown.assign(events.begin(), events.begin() + std::ptrdiff_t(shown));
    if (events.size() > shownEvents)
        summary.moreText = "and " + std::to_string(events.size() - shownEvents) + " more in this session";
    return summary;
}

std::pair<std::string, bool> SyncActivitySummary::symbol(SyncActivityFeed::Kind kind) {
    switch (kind) {
    case SyncActivityFeed::Kind::applied: return {"arrow.down.circle", false};
    case SyncActivityFeed::Kind::setAside:
    case SyncActivityFeed::Kind::superseded: return {"arrow.triangle.branch", true};
    case SyncActivityFeed::Kind::refused: return {"lock", true};
    }
    return {"arrow.down.circle", false};
}

}  // namespace vt
