// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Badges/FolderShareBadges.h"

#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/VTSchema.h"

#include <unordered_map>

namespace vt {

// Derives share badges from folder rows and publishes them for lookup by path. refresh() reads the
// rows and runs compute() on a utility queue, then hands the result to publish() on the main
// queue, tagged with a generation number that settles which of several overlapping refreshes
// counts. isShared() answers from the published collections alone, so it reports nothing until a
// refresh has finished.
FolderShareBadges& FolderShareBadges::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<FolderShareBadges>> instance(
        make([]() -> std::optional<std::vector<FolderRow>> {
            auto rows = SyncStore::shared().allFolders();
            if (!rows) return std::nullopt;
            return std::move(*rows);
        }));
    return **instance;
}

// Shared ownership is required: refresh() relies on weak_from_this(), which is empty for an object
// no shared_ptr holds.
std::shared_ptr<FolderShareBadges> FolderShareBadges::make(RowReader rows, platform::QueuePtr main) {
    return std::make_shared<FolderShareBadges>(std::move(rows), std::move(main));
}

FolderShareBadges::FolderShareBadges(RowReader rows, platform::QueuePtr main)
    : rows_(std::move(rows)), main_(main ? std::move(main) : platform::DispatchQueue::main()) {}

// With a zone named after folder A at /Photos/Trips, a row for /Photos/Trips/Rome in that zone
// maps to "Trips", while A's own path goes into sharedPaths.
FolderShareBadges::Badges FolderShareBadges::compute(const std::vector<FolderRow>& rows) {
    std::vector<const FolderRow*> kept;
    for (const auto& row : rows)
        if (VTSchema::isSharedFolderZone(row.zoneName)) kept.push_back(&row);

    // Each zone's root: the row whose folder the zone is named after (the first, as stored).
    std::unordered_map<std::string, const FolderRow*> roots;
    for (const FolderRow* row : kept) {
        const auto owner = VTSchema::folderIDFromSharedZoneName(row->zoneName);
        if (owner && *owner == row->folderID) roots.emplace(row->zoneName, row);
    }
    Badges badges;
    for (const FolderRow* row : kept) {
        const std::string key = platform::standardizedPath(row->macPath).string();
        const auto root = roots.find(row->zoneName);
        // Compares IDs, not row pointers, so a repeated row of the root also counts as the root.
        if (root != roots.end() && root->second->folderID == row->folderID) {
            badges.sharedPaths.insert(key);
            continue;
        }
        // A root the store no longer has leaves the folder named after itself.
        const std::string& rootPath = root != roots.end() ? root->second->macPath : row->macPath;
        badges.insideSharePaths[key] = platform::lastPathComponent(rootPath);
    }
    return badges;
}

void FolderShareBadges::refresh() {
    const std::uint64_t generation = ++requested_;
    // Both closures hold a weak pointer, so queued work does not keep the object alive.
    std::weak_ptr<FolderShareBadges> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::utility)->async([weak, generation] {
        auto self = weak.lock();
        if (!self) return;
        auto rows = self->rows_ ? self->rows_() : std::nullopt;
        // Missing rows count as an empty list, so an unreadable store clears the badges.
        Badges badges = compute(rows ? *rows : std::vector<FolderRow>{});
        self->main_->async([weak, generation, badges = std::move(badges)]() mutable {
            if (auto me = weak.lock()) me->publish(generation, std::move(badges));
        });
    });
}

void FolderShareBadges::publish(std::uint64_t generation, Badges badges) {
    // Two refreshes may overlap; one that read the store earlier must not overwrite the newer.
    if (generation < published_) return;
    published_ = generation;
    sharedPaths.set(std::move(badges.sharedPaths));
    insideSharePaths.set(std::move(badges.insideSharePaths));
}

bool FolderShareBadges::isShared(const std::filesystem::path& folder) const {
    // Must match the standardization compute() gives its keys, or lookups would miss.
    const std::string key = platform::standardizedPath(folder).string();
    return sharedPaths.get().count(key) > 0 || insideSharePaths.get().count(key) > 0;
}

}  // namespace vt
