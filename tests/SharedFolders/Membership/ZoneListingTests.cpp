// SPDX-License-Identifier: GPL-3.0-or-later
// Applying a listing of the zones shared with the user to the catalogue, and the asset ID of
// a file inside a local copy.
#include "SharedFoldersTestDevice.h"

#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Platform/Files/FileUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using Service = SharedFolderParticipantService;

// A device whose cloud is an empty embedded account: every zone fetch fails, so a re-read
// ends with its failure line.
class ListingDevice : public SharedFoldersTestDevice {
public:
    // The account lies inside `home`, so each test's own temporary folder brings an empty one. If
    // it cannot be opened, the context's cloud is left as it was.
    explicit ListingDevice(const fs::path& home)
        : SharedFoldersTestDevice(home, nullptr, [home](SharedFolderContext& context) {
              auto backend = cloud::embedded::EmbeddedBackend::open({home / "account", "me", nullptr});
              if (backend)
                  context.cloud = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                                cloud::Environment::development, *backend);
          }) {}

    // The main-queue hops still queued post to this device's centre: run them while it lives.
    ~ListingDevice() {
        // The empty job lets work already queued finish first, because that work may still post to
        // the main queue. Draining before it would miss those posts.
        onWork([](Service&) {});
        platform::MainQueue::drain();
    }

    // The list is taken by value, so a test can go on using its own entries. It replaces all
    // folders in the catalogue and is saved, so memory and file start out equal.
    void seed(std::vector<SharedFolderEntry> entries) {
        onWork([&](Service& s) {
            s.loadCatalog();
            s.catalog().folders = std::move(entries);
            s.saveCatalog();
        });
    }
    // The drain runs what the listing posted to the main queue, so notification counts and
    // read-only roots are up to date when this returns.
    void apply(const Service::ZoneIDs& zones, const Service::ShareFactsMap& facts) {
        onWork([&](Service& s) { s.applyZoneListing(zones, facts); });
        platform::MainQueue::drain();
    }
    // The re-reads started by a listing run on a background queue; each ends with one line.
    void waitForRereads(std::size_t count) {
        // Running out of time is not reported here; the caller's checks of the log lines fail
        // instead.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // This counts all such lines since the device was made, so `count` is a total and not the
        // number of new ones.
        while (loggedStartingWith("⚠️ Shared: ").size() < count && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<SharedFolderEntry> entries() {
        std::vector<SharedFolderEntry> out;
        onWork([&](Service& s) { out = s.catalog().folders; });
        return out;
    }
};

// permissionKnown is false as for a folder that no listing has described yet, so a test can see
// the listing set it.
SharedFolderEntry inZone(const std::string& zone, const std::string& name) {
    SharedFolderEntry entry = makeEntry(name, name);
    entry.zoneName = zone;
    entry.permissionKnown = false;
    return entry;
}

TEST(ZoneListingTests, ZonesWithoutPreviewsAreReReadOncePerRun) {
    TempDir home;
    ListingDevice device(home.path());
    const std::string empty = "shared-" + UUID::random().string();
    const std::string filled = "shared-" + UUID::random().string();
    const std::string unseen = "shared-" + UUID::random().string();
    std::vector<SharedFolderEntry> entries;
    // Three folders without a photo in one zone: they must lead to a single re-read, whose line
    // gives the number 3.
    for (const char* name : {"A", "B", "C"}) entries.push_back(inZone(empty, name));
    entries.push_back(inZone(filled, "D"));
    addAsset(entries.back(), true);
    addAsset(entries.back(), false);
    device.seed(entries);

    // Of the three zones, `filled` has photos in the catalogue and must be left alone. `empty` has
    // folders but no photo, and `unseen` has no entry at all, so two re-reads are due.
    const Service::ZoneIDs zones{{empty, cloud::ZoneID(empty, "_owner")},
                                 {filled, cloud::ZoneID(filled, "_owner")},
                                 {unseen, cloud::ZoneID(unseen, "_owner")}};
    device.apply(zones, {});
    device.waitForRereads(2);
    const auto rereads = device.loggedStartingWith("🤝 Shared: reading ");
    EXPECT_EQ(rereads.size(), 2u) << ::testing::PrintToString(rereads);
    // Whole lines are compared, and in no fixed order.
    const auto has = [&](const std::string& line) { return std::find(rereads.begin(), rereads.end(), line) != rereads.end(); };
    EXPECT_TRUE(has("🤝 Shared: reading " + empty + " again from the start — 3 folders in the catalogue, no photo made yet"));
    EXPECT_TRUE(has("🤝 Shared: reading " + unseen + " again from the start — zone never seen in the catalogue"));
    EXPECT_EQ(device.loggedStartingWith("⚠️ Shared: " + unseen + " not read again — ").size(), 1u);

    // A second listing re-reads nothing, although both re-reads failed.
    device.apply(zones, {});
    // There is no further line to wait for when nothing is re-read. The empty job instead makes
    // sure the work queue is past the listing before the log is counted again.
    device.onWork([](Service&) {});
    EXPECT_EQ(device.loggedStartingWith("🤝 Shared: reading ").size(), 2u);
}

TEST(ZoneListingTests, ShareFactsSetOwnersAndPermissionsAndSaveOnlyWhatTheUserSees) {
    TempDir home;
    ListingDevice device(home.path());
    const std::string zone = "shared-" + UUID::random().string();
    const std::string unnamed = "shared-" + UUID::random().string();
    const std::string bare = "shared-" + UUID::random().string();
    // Trip starts as editable, so the facts below change both its owner and its permission.
    auto editable = inZone(zone, "Trip");
    editable.canEdit = true;
    addAsset(editable, true);
    auto nobody = inZone(unnamed, "Beach");
    addAsset(nobody, true);
    // Snow starts with write permission and a share record name, and its empty facts must take
    // both away.
    auto noShare = inZone(bare, "Snow");
    noShare.canEdit = true;
    noShare.shareRecordName = "cloudkit.zoneshare";
    addAsset(noShare, true);
    device.seed({editable, nobody, noShare});
    // The listing is measured against this count, so notifications from the seeding do not matter.
    const int before = device.notifications;

    // No zones are passed, so this listing starts no re-read. The facts are the owner's name,
    // whether the user may edit, and the share record's name.
    device.apply({}, {{zone, {std::string("Anna Rossi"), false, std::string("cloudkit.zoneshare")}},
                      {unnamed, {std::nullopt, false, std::string("cloudkit.zoneshare")}},
                      {bare, {}}});
    const auto lines = device.loggedStartingWith("🤝 Shared: “");
    // Beach gets no line, although its share record name and permissionKnown are set, as the
    // checks below show.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "🤝 Shared: “Trip” — from Anna Rossi — permission READ ONLY",
                         "🤝 Shared: “Snow” — from someone unknown (the cloud store gives no name) — permission READ ONLY",
                     }));
    auto entries = device.entries();
    EXPECT_EQ(entries[0].ownerDisplayName, "Anna Rossi");
    EXPECT_FALSE(entries[0].canEdit);
    EXPECT_EQ(entries[1].ownerDisplayName, std::nullopt);
    EXPECT_EQ(entries[1].shareRecordName, "cloudkit.zoneshare");
    EXPECT_TRUE(entries[1].permissionKnown);
    EXPECT_FALSE(entries[2].canEdit);
    EXPECT_EQ(entries[2].shareRecordName, std::nullopt);
    // One notification covers the whole listing, however many folders it changed.
    EXPECT_EQ(device.notifications, before + 1);
    // After the listing none of the three folders may be edited, so all three are read-only roots.
    EXPECT_EQ(device.readOnlyRoots.size(), 3u);
    auto saved = platform::readFile(device.roots().catalogFile());
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("Anna Rossi"), std::string::npos);

    // Only the share record's name changes: kept in memory, not saved, nobody told.
    device.apply({}, {{zone, {std::string("Anna Rossi"), false, std::string("other")}}});
    EXPECT_EQ(device.entries()[0].shareRecordName, "other");
    // The whole file is compared with the text read before; if it could not be read, the empty
    // text would differ and fail the check.
    EXPECT_EQ(platform::readFile(device.roots().catalogFile()).valueOr(""), *saved);
    EXPECT_EQ(device.notifications, before + 1);
}

TEST(ZoneListingTests, AssetIDIsThatOfTheExactPreviewFile) {
    TempDir home;
    ListingDevice device(home.path());
    auto entry = makeEntry("Trip", "Trip");
    addAsset(entry, true);
    device.seed({entry});
    // The key is the asset's ID as text, which is why it is parsed before the comparisons. The
    // seeding took a copy, so these references stay valid.
    const auto& [key, asset] = *entry.assets.begin();
    const fs::path directory = entry.localDirectory(device.roots());

    EXPECT_EQ(device.service->assetIDForMirroredFile(directory / asset.localName), UUID::parse(key));
    // The same file spelled through ".." must be found as well; the test makes no "sub" folder for
    // it.
    EXPECT_EQ(device.service->assetIDForMirroredFile(directory / "sub" / ".." / asset.localName), UUID::parse(key));
    // Three near misses: the sidecar beside the preview, the photo's own file name inside the
    // copy, and the preview's name outside the copy.
    for (const fs::path& other : {directory / (fs::path(asset.localName).stem().string() + ".xmp"),
                                  directory / asset.fileName, home.path() / asset.localName})
        EXPECT_EQ(device.service->assetIDForMirroredFile(other), std::nullopt) << other;
}

}  // namespace
}  // namespace vt::test
