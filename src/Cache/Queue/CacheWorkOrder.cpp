// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Queue/CacheWorkOrder.h"

namespace vt {

namespace {

template <class List, class Match>
std::optional<std::size_t> firstMatch(const List& list, Match match) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (match(list[i].standardizedURL)) return i;
    return std::nullopt;
}

}  // namespace

WorkChoice chooseNextWorkItem(const std::deque<CacheWorkItem>& singles, const std::deque<BatchCacheWorkItem>& batches,
                              const WorkOrderHints& hints) {
    using List = WorkChoice::List;
    namespace fs = std::filesystem;

    if (hints.priorityImage) {
        const auto isPriority = [&](const fs::path& url) { return url == *hints.priorityImage; };
        if (auto i = firstMatch(singles, isPriority)) return {List::single, *i};
        if (auto i = firstMatch(batches, isPriority)) return {List::batch, *i};
    }
    if (hints.recentlyVisible && !hints.recentlyVisible->empty()) {
        const auto isVisible = [&](const fs::path& url) { return hints.recentlyVisible->count(url) != 0; };
        if (auto i = firstMatch(singles, isVisible)) return {List::single, *i};
        if (auto i = firstMatch(batches, isVisible)) return {List::batch, *i};
    }
    // Only images directly inside the folder count, not those of its subfolders.
    const auto inPriorityFolder = [&](const fs::path& url) {
        return hints.priorityDirectory && url.parent_path() == *hints.priorityDirectory;
    };
    if (!batches.empty()) return {List::batch, firstMatch(batches, inPriorityFolder).value_or(0)};
    if (!singles.empty()) return {List::single, firstMatch(singles, inPriorityFolder).value_or(0)};
    return {};
}

}  // namespace vt
