// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Share.h"
#include "Cloud/Values/ZoneID.h"
#include "Platform/Dispatch/DispatchQueue.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace vt {

namespace cloud {
class Database;
}
class SyncStore;

// What the owner side of folder sharing works with. The process-wide service builds the
// standard one over library sync, the entitled container and the other shared-folder
// services; tests give their own store, database and recorders.
struct FolderShareContext {
    std::shared_ptr<SyncStore> store;
    // The private database of the library container; null when this build is not entitled.
    std::function<std::shared_ptr<cloud::Database>()> database;
    // The path lies in a local copy of a shared or mirrored folder.
    std::function<bool(const std::filesystem::path&)> isInsideSharedMirror;
    // "From My Devices" beside the sync folder.
    std::filesystem::path devicesRoot;
    // Library sync's zone-migration brackets and engine reload; called on the main queue.
    std::function<void(const std::set<cloud::ZoneID>&)> beginZoneMigration;
    std::function<void()> endZoneMigration;
    std::function<void()> startEngine;
    // The share badges' recomputation (returns at once); called on the main queue.
    std::function<void()> refreshBadges;
    // Hands a share's participants to the people cache.
    std::function<void(const cloud::Share&, const std::string& zoneName)> learnNames;
    // One log line; unset goes to the buffered log.
    std::function<void(const std::string&)> log;
    // The queue of the main actor; null: the main queue.
    platform::QueuePtr main;

    static FolderShareContext standard();
};

}  // namespace vt
