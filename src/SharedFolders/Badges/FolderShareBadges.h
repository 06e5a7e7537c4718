// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Observable/Published.h"
#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt {

// Which folders on this computer are the root of a share the user owns, and which lie inside one
// (and under which root's name); read from the sync store's zone names. The two collections
// are published on the main queue and replaced wholesale by each refresh.
class FolderShareBadges : public std::enable_shared_from_this<FolderShareBadges> {
public:
    using FolderRow = VTSyncStoreLite::FolderRow;
    // Every folder row; nothing when the store cannot be read.
    using RowReader = std::function<std::optional<std::vector<FolderRow>>()>;

    struct Badges {
        std::set<std::string> sharedPaths;
        std::map<std::string, std::string> insideSharePaths;
        bool operator==(const Badges&) const = default;
    };

    // The process-wide instance over the shared sync store, created on first use.
    static FolderShareBadges& shared();
    // `main` null: the main queue.
    static std::shared_ptr<FolderShareBadges> make(RowReader rows, platform::QueuePtr main = nullptr);
    FolderShareBadges(RowReader rows, platform::QueuePtr main);

    // Standardized paths of shared roots.
    platform::Published<std::set<std::string>> sharedPaths;
    // Standardized path of a folder inside a share → the name of its shared root.
    platform::Published<std::map<std::string, std::string>> insideSharePaths;

    // Any thread; returns at once. Recomputes on the utility queue and publishes on the main
    // queue, unless a refresh requested later has published already.
    void refresh();
    // Main thread: the folder is a shared root or lies inside a share.
    bool isShared(const std::filesystem::path& folder) const;

    // The badges of a list of rows (pure).
    static Badges compute(const std::vector<FolderRow>& rows);

private:
    void publish(std::uint64_t generation, Badges badges);

    RowReader rows_;
    platform::QueuePtr main_;
    std::atomic<std::uint64_t> requested_{0};
    // Main queue only.
    std::uint64_t published_ = 0;
};

}  // namespace vt
