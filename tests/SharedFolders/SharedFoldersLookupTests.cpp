// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFoldersTestDevice.h"

#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Catalog/LocalNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary home and a device over it. The home is declared first, so it
// exists before the device is built from its path and outlives it.
class SharedFoldersLookupTests : public ::testing::Test {
protected:
    TempDir home;
    SharedFoldersTestDevice device{home.path()};

    // Replaces the whole folder list on the service queue and saves it. Tests query the service
    // straight afterwards, so they rely on onWork having finished when it returns.
    void install(std::vector<SharedFolderEntry> entries) {
        device.onWork([&](SharedFolderParticipantService& s) {
            s.loadCatalog();
            s.catalog().folders = entries;
            s.saveCatalog();
        });
    }
    std::string containing(const fs::path& url) {
        auto entry = device.service->entryContaining(url);
        return entry ? entry->directoryName : "none";
    }
};

// The match goes by whole path components after ".." is resolved: "Trip/Day 1/../b.heic" belongs
// to Trip, and "Trip/Day 10" falls back to Trip although its text begins with "Trip/Day 1". The
// shared root itself belongs to no entry.
TEST_F(SharedFoldersLookupTests, EntryContainingPicksTheDeepestCopyAndNeverASiblingWithTheSamePrefix) {
    auto studio = makeEntry("Trip", "Trip", "DEV1", "Studio");
    // Has the same directoryName as the first entry; deviceDirectory is what puts this copy at
    // devices/Studio/Trip, so devices/Trip matches nothing.
    studio.deviceDirectory = "Studio";
    install({makeEntry("Trip", "Trip"), makeEntry("Trip/Day 1", "Day 1"), studio});
    const fs::path shared = device.roots().shared();
    const fs::path devices = device.roots().devices();
    const struct {
        fs::path url;
        std::string expected;
    } cases[] = {
        {shared / "Trip", "Trip"},
        {shared / "Trip" / "a.heic", "Trip"},
        {shared / "Trip" / "Day 1", "Trip/Day 1"},
        {shared / "Trip" / "Day 1" / "a.heic", "Trip/Day 1"},
        {shared / "Trip" / "Day 1" / ".." / "b.heic", "Trip"},
        {shared / "Trip 2" / "a.heic", "none"},
        {shared / "Trip" / "Day 10" / "a.heic", "Trip"},
        {shared, "none"},
        {devices / "Studio" / "Trip" / "x.heic", "Trip"},
        {devices / "Trip" / "x.heic", "none"},
        {device.base / "sync" / "Trip", "none"},
        {"/elsewhere/Shared/Trip/a.heic", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(containing(c.url), c.expected) << c.url;
}

// No catalogue is installed and the test creates none of these paths, so the answer has to come
// from the path alone. A root counts as inside itself, with or without a trailing slash, and ".."
// is resolved first: sync/../Shared/a is inside, Shared/../sync is not. SharedStuff shares a text
// prefix with a root but is no component match.
TEST_F(SharedFoldersLookupTests, IsInsideSharedMirrorIsPathArithmeticOverTheFourRoots) {
    const fs::path base = device.base;
    const struct {
        fs::path url;
        bool expected;
    } cases[] = {
        {base / "Shared", true},
        {base / "Shared/", true},
        {base / "Shared" / "index.json", true},
        {base / "SharedWithMe" / "x" / "y.heic", true},
        {base / "FromMyDevices" / "Studio", true},
        {base / "From My Devices" / "Studio" / "a.xmp", true},
        {base / "SharedStuff", false},
        {base / "sync", false},
        {base / "sync" / ".." / "Shared" / "a", true},
        {base / "Shared" / ".." / "sync", false},
        {base, false},
        {"relative/Shared", false},
    };
    for (const auto& c : cases) EXPECT_EQ(device.service->isInsideSharedMirror(c.url), c.expected) << c.url;
}

// Both entries hold the same asset and the same zone name, so each lookup has two candidates and
// the first in the catalogue must win. Unknown assets and zones give false or nullopt.
TEST_F(SharedFoldersLookupTests, AssetsAndZonesAreLookedUpInCatalogueOrder) {
    auto first = makeEntry("A", "Alpha");
    auto second = makeEntry("B", "Beta");
    const UUID asset = UUID::random();
    first.assets[asset.string()] = {};
    second.assets[asset.string()] = {};
    second.zoneName = first.zoneName;
    install({first, second});
    EXPECT_EQ(device.service->entryHoldingAsset(asset)->directoryName, "A");
    EXPECT_TRUE(device.service->hasMirroredAsset(asset));
    EXPECT_FALSE(device.service->hasMirroredAsset(UUID::random()));
    EXPECT_EQ(device.service->displayNameForZone(first.zoneName), "Alpha");
    EXPECT_EQ(device.service->displayNameForZone("shared-nothing"), std::nullopt);
    // locateAsset is called on the service queue and yields an index into the catalogue's folders
    // together with the asset's key, here 0 and the UUID's string.
    device.onWork([&](SharedFolderParticipantService& s) {
        auto located = s.locateAsset(asset);
        ASSERT_TRUE(located);
        EXPECT_EQ(located->first, 0u);
        EXPECT_EQ(located->second, asset.string());
    });
}

// Outer whitespace is trimmed, then each separator or reserved character becomes one hyphen, so
// "x//y" keeps two. What is left empty, made up of dots, or equal to a name such as index.json or
// .incoming turns into "Condivisa", while "..hidden" stays. The length limit is 255 bytes and
// never splits a character: 150 two-byte letters are cut to 254 bytes, which is 127 letters.
TEST(SharedFoldersNames, SanitizedLocalNameKeepsEveryNameOneSafeComponent) {
    const std::string longName(300, 'a');
    std::string accented;
    for (int i = 0; i < 150; ++i) accented += "é";  // 300 bytes, two per character
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"a/b:c", "a-b-c"},
        {"x//y", "x--y"},
        {" /x/ ", "-x-"},
        {R"(q\w?e%r*t|y"u<i>o)", "q-w-e-r-t-y-u-i-o"},
        {"", "Condivisa"},
        {"   ", "Condivisa"},
        {"\n\n", "Condivisa"},
        {".", "Condivisa"},
        {"..", "Condivisa"},
        {" ... ", "Condivisa"},
        {"index.json", "Condivisa"},
        {"index.json.bad", "Condivisa"},
        {".incoming", "Condivisa"},
        {"..hidden", "..hidden"},
        {"Trip 2", "Trip 2"},
        {longName, std::string(255, 'a')},
        {accented, accented.substr(0, 254)},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalNames::sanitizedLocalName(c.name), c.expected) << c.name;
}

// The part of displayPath below the root's is sanitized component by component and appended to the
// root's directoryName. A ".." therefore becomes "Condivisa" and cannot climb out of Trip. The
// root's own path, even written without its leading slash, and the sibling "Trips" give nullopt.
TEST(SharedFoldersNames, NestedDirectoryNamePlacesSubfoldersBelowTheirRoot) {
    auto root = makeEntry("Trip", "Trip");
    root.displayPath = "/Photos/Trip";
    const struct {
        std::string displayPath;
        std::optional<std::string> expected;
    } cases[] = {
        {"/Photos/Trip/Day: 1", "Trip/Day- 1"},
        {"/Photos/Trip/Day 1/Morning", "Trip/Day 1/Morning"},
        {"/Photos/Trip/..", "Trip/Condivisa"},
        {"/Photos/Trip", std::nullopt},
        {"Photos/Trip/", std::nullopt},
        {"/Photos/Trips/Day", std::nullopt},
        {"/Elsewhere", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalNames::nestedDirectoryName(c.displayPath, root), c.expected) << c.displayPath;
}

// treeKey tries the device path, then the device ID, then the zone; deviceKey tries the ID before
// the path. With both present, the first row gives "mistgarden:" plus the root ID for one and
// "ABC" for the other. An empty device ID still counts as present, hence "device:" and "". A tree
// root has a device path that ends at its root ID, or a zone named "shared-" plus its own
// folderID.
TEST(SharedFoldersNames, TreeAndDeviceKeysTestPathAndIdentifierInOppositeOrders) {
    const std::string rootID = "7A1C0E52-9B7D-4E0A-8F44-6B1D2C3E4F50";
    auto entry = [](std::optional<std::string> devicePath, std::optional<std::string> deviceID, std::string zone) {
        SharedFolderEntry e;
        // Fixed, so that the zone ending in the same UUID marks a tree root and the one starting
        // with 9s does not.
        e.folderID = UUID::parse("11111111-2222-4333-8444-555555555555").value();
        e.devicePath = std::move(devicePath);
        e.deviceID = std::move(deviceID);
        e.zoneName = std::move(zone);
        return e;
    };
    const struct {
        SharedFolderEntry e;
        std::string treeKey, deviceKey;
        bool isTreeRoot;
    } cases[] = {
        {entry("mistgarden://" + rootID, "ABC", "VantrelLibrary"), "mistgarden:" + rootID, "ABC", true},
        {entry("mistgarden://" + rootID + "/Trip", std::nullopt, "VantrelLibrary"), "mistgarden:" + rootID,
         "mistgarden:" + rootID, false},
        {entry("not a device path", "ABC", "VantrelLibrary"), "device:ABC", "ABC", false},
        {entry(std::nullopt, "", "VantrelLibrary"), "device:", "", false},
        {entry(std::nullopt, std::nullopt, "shared-11111111-2222-4333-8444-555555555555"),
         "shared-11111111-2222-4333-8444-555555555555", "shared-11111111-2222-4333-8444-555555555555", true},
        {entry(std::nullopt, std::nullopt, "shared-99999999-2222-4333-8444-555555555555"),
         "shared-99999999-2222-4333-8444-555555555555", "shared-99999999-2222-4333-8444-555555555555", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.treeKey(), c.treeKey);
        EXPECT_EQ(c.e.deviceKey(), c.deviceKey);
        EXPECT_EQ(c.e.isTreeRoot(), c.isTreeRoot) << c.treeKey;
    }
}

// The three Trip entries share one zone and collapse into the share. Numbers in names compare by
// value, so "Alba 9" precedes "Alba 10", and the entry with a device ID goes to the other list.
TEST_F(SharedFoldersLookupTests, TheSidebarListsShowOneEntryPerTreeSortedByName) {
    auto share = makeEntry("Trip", "trip");
    auto day2 = makeEntry("Trip/Day 2", "Day 2");
    day2.zoneName = share.zoneName;
    day2.displayPath = "/trip/Day 2";
    auto day1 = day2;
    day1.folderID = UUID::random();
    day1.displayPath = "/trip/Day 1";
    day1.directoryName = "Trip/Day 1";
    auto other = makeEntry("Alba", "Alba 10");
    auto other2 = makeEntry("Alba2", "Alba 9");
    auto mine = makeEntry("Mine", "Mine", "DEV1");
    install({day2, share, day1, other, mine, other2});
    std::vector<std::string> names;
    for (const auto& e : device.service->folders(false)) names.push_back(e.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"Alba 9", "Alba 10", "trip"}));
    ASSERT_EQ(device.service->folders(true).size(), 1u);

    // Without the zone root the shallowest, then smallest, subfolder stands for the tree.
    install({day2, day1});
    // Both paths are equally deep, so the smaller one wins, although day2 comes first in the
    // catalogue.
    EXPECT_EQ(device.service->folders(false).at(0).displayPath, "/trip/Day 1");
}

}  // namespace
}  // namespace vt::test

namespace vt::test {
namespace {

// Readers on other threads see one whole snapshot or the next, never a half-made one, while
// the service queue keeps saving.
TEST(SharedFoldersConcurrency, LookupsFromManyThreadsSeeWholeSnapshotsWhileTheCatalogueChanges) {
    TempDir home;
    SharedFoldersTestDevice device(home.path());
    device.onWork([](SharedFolderParticipantService& s) { s.loadCatalog(); });
    // Lies in Trip/Day, the deepest copy. A snapshot holding Trip without its subfolder would
    // answer "Trip" and be counted as a mismatch.
    const fs::path inside = device.roots().shared() / "Trip" / "Day" / "a.xmp";
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                auto entry = device.service->entryContaining(inside);
                // Every catalogue below holds Trip and Trip/Day together, or neither.
                if (entry && entry->directoryName != "Trip/Day") ++mismatches;
                // Depends on the path and not on the catalogue, so it must hold in the emptied
                // rounds too.
                if (!device.service->isInsideSharedMirror(inside)) ++mismatches;
            }
        });
    }
    // Even rounds install both folders and odd rounds leave the list empty. Clearing before
    // filling takes the working list through an intermediate state in each round, which readers
    // may see as no entry but never as a lone Trip.
    for (int round = 0; round < 50; ++round) {
        device.onWork([&](SharedFolderParticipantService& s) {
            s.catalog().folders.clear();
            if (round % 2 == 0) s.catalog().folders = {makeEntry("Trip", "Trip"), makeEntry("Trip/Day", "Day")};
            s.saveCatalog();
        });
    }
    // Must come before the joins, since the readers loop until it is set. They hold references to
    // these locals, so they have to end before the scope does.
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace vt::test

namespace vt::test {
namespace {

TEST(SharedFoldersConcurrency, OnlySidecarChangesInsideTheCopiesAreHandledOnTheServiceQueue) {
    TempDir home;
    SharedFoldersTestDevice device(home.path());
    // A read-only copy: every handled note of a changed sidecar logs its refusal and sends nothing.
    SharedFolderEntry entry = makeEntry("Trip", "Trip");
    // The sidecar a0.xmp shares its stem with the local copy a0.heic, while the log line names the
    // asset by its fileName, a0.CR3.
    for (int t = 0; t < 3; ++t) {
        SharedFolderAssetEntry asset;
        asset.fileName = "a" + std::to_string(t) + ".CR3";
        asset.localName = "a" + std::to_string(t) + ".heic";
        entry.assets[UUID::random().string()] = asset;
        const fs::path directory = entry.localDirectory(device.roots());
        fs::create_directories(directory);
        ASSERT_TRUE(platform::atomicWrite(directory / asset.localName, std::string("preview")));
        ASSERT_TRUE(platform::atomicWrite(directory / ("a" + std::to_string(t) + ".xmp"), std::string("<x/>")));
    }
    device.onWork([&](SharedFolderParticipantService& s) {
        s.loadCatalog();
        s.catalog().folders = {entry};
        s.saveCatalog();
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            device.service->noteSidecarChanged(device.roots().shared() / "Trip" / ("a" + std::to_string(t) + ".xmp"));
            // Lies outside the copies and must leave no refusal, so three are expected from six
            // notes.
            device.service->noteSidecarChanged(home.path() / "Pictures" / "b.xmp");
        });
    for (auto& thread : threads) thread.join();
    // An empty job works as a barrier: the notes queued before it have been handled once it has
    // run.
    device.onWork([](SharedFolderParticipantService&) {});
    std::vector<std::string> refused = device.loggedStartingWith("🤝 Shared: “");
    // The threads log in no fixed order; sorting lines up index t with a0, a1 and a2.
    std::sort(refused.begin(), refused.end());
    ASSERT_EQ(refused.size(), 3u);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(refused[t].rfind("🤝 Shared: “a" + std::to_string(t) + ".CR3” changed", 0), 0u);
    // Work still waiting on the main queue runs here, while the device and its home exist.
    platform::MainQueue::drain();
}

}  // namespace
}  // namespace vt::test
