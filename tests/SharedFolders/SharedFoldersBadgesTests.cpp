// SPDX-License-Identifier: GPL-3.0-or-later
// Share badges: which folders are shared roots, which lie inside a share, and which refresh wins.
#include "SharedFolders/Badges/FolderShareBadges.h"

#include "Platform/Dispatch/MainQueue.h"
#include "VTLibraryKit/VTSchema.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace vt::test {
namespace {

using Row = VTSyncStoreLite::FolderRow;

// A row counts as the root of its share when its id equals the UUID inside its zone name. The
// default random id therefore makes a subfolder row, and a root has to be asked for by passing the
// share's own UUID.
Row row(const std::string& macPath, const std::string& zoneName, UUID id = UUID::random()) {
    return Row{id, macPath, macPath, "Photos", zoneName};
}

TEST(FolderShareBadgesTest, RootsSubfoldersAndMissingRoots) {
    const UUID tripID = UUID::random();
    const std::string zone = VTSchema::sharedZoneName(tripID);
    // No row carries this id, so "/Volumes/Disk/Orphan" belongs to a share whose root is absent.
    // It still gets a badge, labelled with its own last path component.
    const UUID goneID = UUID::random();
    // "Day 1" stands before its root "Trip" on purpose: the label "Trip" must not depend on the
    // order in which the store returns rows.
    const std::vector<Row> rows{
        row("/Volumes/Disk/Photos", "VantrelLibrary"),
        row("/Volumes/Disk/Photos/Trip/Day 1", zone),
        row("/Volumes/Disk/Photos/Trip", zone, tripID),
        row("/Volumes/Disk/Photos/Trip/Day 2/", zone),
        row("/Volumes/Disk/Orphan", VTSchema::sharedZoneName(goneID)),
        row("/Volumes/Disk/Odd", "shared-not-a-uuid"),
    };
    auto badges = FolderShareBadges::make([rows] { return std::optional(rows); });
    badges->refresh();
    // A refresh publishes through the main queue, so the results can be read only once that has
    // been drained.
    platform::MainQueue::drain();
    EXPECT_EQ(badges->sharedPaths.get(), (std::set<std::string>{"/Volumes/Disk/Photos/Trip"}));
    // The path stored as "Trip/Day 2/" appears here without its trailing slash. Keys are
    // normalised paths, which is what lets the lookups below match other spellings.
    EXPECT_EQ(badges->insideSharePaths.get(), (std::map<std::string, std::string>{
                                                  {"/Volumes/Disk/Photos/Trip/Day 1", "Trip"},
                                                  {"/Volumes/Disk/Photos/Trip/Day 2", "Trip"},
                                                  {"/Volumes/Disk/Orphan", "Orphan"},
                                              }));
    const struct {
        std::string url;
        bool shared;
    } cases[] = {
        {"/Volumes/Disk/Photos/Trip", true},
        {"/Volumes/Disk/Photos/Trip/", true},
        {"/Volumes/Disk/Photos/Trip/Day 1", true},
        {"/Volumes/Disk/Photos/Trip/Day 2/./", true},
        {"/Volumes/Disk/Photos/Trip/Day 1/../Day 2", true},
        {"/Volumes/Disk/Photos", false},
        {"/Volumes/Disk/Photos/Trip/Day 3", false},
        {"/Volumes/Disk/Odd", false},
    };
    // The lookup normalises its argument, so "Day 1/../Day 2" finds "Day 2". It goes by known rows
    // and not by prefix: "Day 3" lies under the shared root yet has no row, so it gets no badge.
    for (const auto& c : cases) EXPECT_EQ(badges->isShared(c.url), c.shared) << c.url;
}

TEST(FolderShareBadgesTest, AnUnreadableStoreClearsEverything) {
    std::atomic<bool> readable{true};
    const UUID id = UUID::random();
    auto badges = FolderShareBadges::make([&]() -> std::optional<std::vector<Row>> {
        if (!readable) return std::nullopt;
        return std::vector<Row>{row("/Photos/Trip", VTSchema::sharedZoneName(id), id)};
    });
    badges->refresh();
    platform::MainQueue::drain();
    EXPECT_TRUE(badges->isShared("/Photos/Trip"));
    // The first refresh has filled both collections, so the empty results below prove that a
    // nullopt read wipes what was published before and doesn't leave stale badges.
    readable = false;
    badges->refresh();
    platform::MainQueue::drain();
    EXPECT_TRUE(badges->sharedPaths.get().empty());
    EXPECT_TRUE(badges->insideSharePaths.get().empty());
    EXPECT_FALSE(badges->isShared("/Photos/Trip"));
}

TEST(FolderShareBadgesTest, ARefreshThatFinishesAfterANewerOneIsDropped) {
    const UUID id = UUID::random();
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<int> reads{0};
    // The first read stalls until the second refresh has published; it saw the old store.
    auto badges = FolderShareBadges::make([&]() -> std::optional<std::vector<Row>> {
        // The counter tells the two reads apart: the first sees 0, waits for the gate and returns
        // an empty store, the second sees 1 and returns the shared folder.
        if (reads++ == 0) {
            opened.wait();
            return std::vector<Row>{};
        }
        return std::vector<Row>{row("/Photos/Trip", VTSchema::sharedZoneName(id), id)};
    });
    badges->refresh();
    while (reads.load() == 0) std::this_thread::yield();
    // Started only after the first read has begun, so the stalled read surely belongs to the older
    // refresh.
    badges->refresh();
    while (reads.load() < 2) std::this_thread::yield();
    // Publish the newer one first: run the main queue while the older one still waits.
    while (!badges->isShared("/Photos/Trip")) platform::MainQueue::runPending();
    // Opening the gate lets the older, empty result arrive last. Were it accepted, the badge just
    // published would vanish and the final check would fail.
    gate.set_value();
    platform::MainQueue::drain();
    EXPECT_TRUE(badges->isShared("/Photos/Trip"));
}

}  // namespace
}  // namespace vt::test
