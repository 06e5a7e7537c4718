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
    // False while work the user is waiting for renders or too many slots hold work ahead of
    // need: then only what he is waiting for may start.
    bool aheadOfNeedMayStart = true;
    // True when work ahead of need holds the slots: only single levels of the priority image
    // and of images on screen may start, beside it.
    bool onlyWhatIsOnScreen = false;
};

struct WorkChoice {
    enum class List { none, single, batch };
    List list = List::none;
    std::size_t index = 0;
    // Work nobody is looking at yet: batches other than the priority image's, and prefetch
    // levels of images not recently drawn.
    bool aheadOfNeed = false;
    // Work ahead of need for a folder not on show: it gives way to the rest of the machine.
    // The photos of the open folder are what the user waits for, so they get a fair share.
    bool yields = false;
};

// The item to run next: the priority image's single levels, then its batches; then the
// recently visible images' single levels, then their batches (in list order); then any
// batch, preferring one directly inside the priority folder; then, only when no batch is
// queued, a single level, preferring the priority folder. `none` when both lists are empty.
// While work ahead of need may not start, only the first three kinds and single levels of
// the visible lane are taken (those of the priority folder first); while it holds the slots,
// only the priority image's and the recently visible images' single levels.
// Of `slots` renders at once, how many may be work ahead of need: one stays free for what the
// user comes to look at, so that it starts at once instead of behind a 2048 px render, and
// the others keep the cores busy filling the folder.
std::size_t aheadOfNeedSlots(std::size_t slots);

WorkChoice chooseNextWorkItem(const std::deque<CacheWorkItem>& singles, const std::deque<BatchCacheWorkItem>& batches,
                              const WorkOrderHints& hints);

}  // namespace vt
