// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Internal to the edit history: its process-wide tables and installed hooks.

#include "Presets/EditHistory/RawEditHistory.h"

#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace vt::RawEditHistory::detail {

// Each table has its own mutex, held only for one lookup, insert or removal; no two are
// held together, and no hook or service is called with one held.
struct Tables {
    std::mutex assetIDMutex;
    std::unordered_map<std::string, UUID> assetIDCache;  // standardized image path → asset ID

    std::mutex rekeyMutex;
    std::set<std::string> rekeyedFolders;  // source folders a re-key was started for

    std::mutex refreshMutex;
    std::set<std::string> thumbnailRefreshes;  // standardized image paths queued or running
};

Tables& tables();

// Copies of what is installed, taken under a short lock so that installing at start-up never
// races a reader on another queue.
AssetIDResolver assetIDResolver();
HistoryChangedHook historyChangedHook();
RawEditHistoryServices services();

// The standardized path of an image as the tables key it.
std::string imageKey(const URL& image);

}  // namespace vt::RawEditHistory::detail
