// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Queue/CacheWorkItem.h"

#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>

namespace vt {

// What the user is looking at, all standardized: the order of the work follows it.
struct WorkOrderHints {
    std::optional<std::filesystem::path> priorityImage;
    std::optional<std::filesystem::path> priorityDirectory;
    const std::set<std::filesystem::path>* recentlyVisible = nullptr;
};

struct WorkChoice {
    enum class List { none, single, batch };
    List list = List::none;
    std::size_t index = 0;
};

// The item to run next: the priority image's single levels, then its batches; then the
// recently visible images' single levels, then their batches (in list order); then any
// batch, preferring one directly inside the priority folder; then, only when no batch is
// queued, a single level, preferring the priority folder. `none` when both lists are empty.
WorkChoice chooseNextWorkItem(const std::deque<CacheWorkItem>& singles, const std::deque<BatchCacheWorkItem>& batches,
                              const WorkOrderHints& hints);

}  // namespace vt
