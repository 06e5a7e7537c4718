// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Queue/CacheWorkOrder.h"

#include <algorithm>

namespace vt {

namespace {

// Chooses the next queued item through a fixed series of searches over the two lists, where the
// first hit wins. Each search runs from the front, so among equal candidates the one nearest the
// front is taken. The hints can end the series early, which leaves the remaining items queued. The
// answer is an index and removes nothing, so it holds only while the lists stay unchanged.
template <class List, class Match>
std::optional<std::size_t> firstMatch(const List& list, Match match) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (match(list[i])) return i;
    return std::nullopt;
}

}  // namespace

// Four slots give 3. One slot still gives 1, because 0 would keep work ahead of need from ever
// starting.
std::size_t aheadOfNeedSlots(std::size_t slots) { return slots > 1 ? slots - 1 : 1; }

WorkChoice chooseNextWorkItem(const std::deque<CacheWorkItem>& singles, const std::deque<BatchCacheWorkItem>& batches,
                              const WorkOrderHints& hints) {
    using List = WorkChoice::List;

    const auto isPriority = [&](const auto& item) {
        // An unset hint matches nothing, and it has to be tested before it is dereferenced.
        return hints.priorityImage && item.standardizedURL == *hints.priorityImage;
    };
    const auto isVisible = [&](const auto& item) {
        return hints.recentlyVisible && hints.recentlyVisible->count(item.standardizedURL) != 0;
    };
    // Only images directly inside the folder count, not those of its subfolders.
    const auto inPriorityFolder = [&](const auto& item) {
        return hints.priorityDirectory && item.standardizedURL.parent_path() == *hints.priorityDirectory;
    };

    if (auto i = firstMatch(singles, isPriority)) return {List::single, *i};
    if (hints.onlyWhatIsOnScreen) {
        if (auto i = firstMatch(singles, isVisible)) return {List::single, *i};
        return {};
    }
    if (auto i = firstMatch(batches, isPriority)) return {List::batch, *i};
    if (auto i = firstMatch(singles, isVisible)) return {List::single, *i};
    if (!hints.aheadOfNeedMayStart) {
        const auto shown = [](const CacheWorkItem& item) { return item.lane == Lane::visible; };
        const auto shownHere = [&](const CacheWorkItem& item) { return shown(item) && inPriorityFolder(item); };
        if (auto i = firstMatch(singles, shownHere)) return {List::single, *i};
        if (auto i = firstMatch(singles, shown)) return {List::single, *i};
        return {};
    }
    if (auto i = firstMatch(batches, isVisible)) return {List::batch, *i, true};
    if (!batches.empty()) {
        const std::optional<std::size_t> here = firstMatch(batches, inPriorityFolder);
        // Without a batch in the folder, index 0 is taken and the choice is marked as yielding.
        return {List::batch, here.value_or(0), true, !here};
    }
    if (!singles.empty()) {
        const std::optional<std::size_t> here = firstMatch(singles, inPriorityFolder);
        const std::size_t i = here.value_or(0);
        const bool ahead = singles[i].lane == Lane::prefetch;
        // A prefetch level inside the folder is ahead of need but does not yield; a visible-lane
        // level is neither, even outside the folder.
        return {List::single, i, ahead, ahead && !here};
    }
    return {};
}

}  // namespace vt
