// SPDX-License-Identifier: GPL-3.0-or-later
// Deleted records, zones that are gone and leaving, on one device's catalogue.
#include "SharedFoldersTestDevice.h"

#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Owner/FolderShareFailure.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using Service = SharedFolderParticipantService;

// Runs a participant service on a catalogue and files that the test lays out itself, then lets
// tests delete records, remove zones or leave folders. seed() writes the copies to disk and the
// entries to the catalogue, and has to come before the calls under test. The service works on its
// own queue, so results are read through onWork, which also serves with an empty job as a wait.
// Names of dropped zones gather in one list instead of reaching a real zone store.
class DeletionDevice : public SharedFoldersTestDevice {
public:
    explicit DeletionDevice(const fs::path& home, bool withCloud = false)
        : SharedFoldersTestDevice(home, nullptr, [this, home, withCloud](SharedFolderContext& context) {
              // The list is a member and so is built after the base: this callback may run only
              // once the device is complete.
              context.dropZone = [this](const std::string& zone) { dropped.push_back(zone); };
              // Without the flag no container is set here. With it, an embedded backend is opened
              // below the home folder, and if that fails the container stays unset without an
              // error.
              if (!withCloud) return;
              auto backend = cloud::embedded::EmbeddedBackend::open({home / "account", "me", nullptr});
              if (backend)
                  context.cloud = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                                cloud::Environment::development, *backend);
          }) {}

    // The entries in the catalogue, each with its copy's directory and preview files.
    // The main-queue hops still queued post to this device's centre: run them while it lives.
    ~DeletionDevice() {
        // The empty job comes first, because work still queued may post more hops to the main
        // queue, which the drain then runs.
        onWork([](Service&) {});
        platform::MainQueue::drain();
    }

    // Every photo gets a preview and a sidecar on disk, whatever its proxyDownloaded flag says.
    void seed(const std::vector<SharedFolderEntry>& entries) {
        for (const auto& entry : entries) {
            const fs::path directory = entry.localDirectory(roots());
            fs::create_directories(directory);
            for (const auto& [key, asset] : entry.assets) {
                std::ofstream(directory / asset.localName) << "preview";
                std::ofstream(XMPWriter::sidecarURLForWriting(directory / asset.localName)) << "<x/>";
            }
        }
        // The list is replaced as a whole and saved at once, so memory and the catalogue file
        // start out with the same entries in the given order.
        onWork([&](Service& s) {
            s.loadCatalog();
            s.catalog().folders = entries;
            s.saveCatalog();
        });
    }
    // Returns once the deletions are handled and the main queue has run, so files, log and
    // notification count can be checked right after it.
    void deleteRecords(const std::vector<cloud::RecordID>& ids) {
        service->handleDeletedRecords(ids);
        onWork([](Service&) {});
        platform::MainQueue::drain();
    }
    std::vector<SharedFolderEntry> entries() {
        std::vector<SharedFolderEntry> out;
        onWork([&](Service& s) { out = s.catalog().folders; });
        return out;
    }
    // Works from the entry passed in, not from the catalogue, so a test can still ask for the path
    // of a photo whose entry is already gone.
    fs::path preview(const SharedFolderEntry& entry, const std::string& key) {
        return entry.localDirectory(roots()) / entry.assets.at(key).localName;
    }

    std::vector<std::string> dropped;
};

// Makes a subfolder entry in its parent's zone. Directory and display path both grow by the name:
// below "Trip", "Day1" gets the directory "Trip/Day1".
SharedFolderEntry below(const SharedFolderEntry& parent, const std::string& name) {
    SharedFolderEntry entry = makeEntry(parent.directoryName + "/" + name, name);
    entry.zoneName = parent.zoneName;
    entry.displayPath = parent.displayPath + "/" + name;
    return entry;
}

// The steps build on each other: each deletion works on what the earlier ones left, and the
// notification count runs on from one baseline.
TEST(DeletedRecordsTests, EachKindOfRecordRemovesOnlyItsOwnCopyInItsOwnZone) {
    TempDir home;
    DeletionDevice device(home.path());
    auto trip = makeEntry("Trip", "Trip");
    addAsset(trip, true);
    addAsset(trip, true);
    auto day = below(trip, "Day1");
    auto dayLater = below(trip, "Day10");  // a similar path that is no subfolder of Day1
    auto dayNested = below(day, "Morning");
    auto other = makeEntry("Trip-other", "Trip");  // another tree with the same display path
    auto device2 = makeEntry("Laptop", "Laptop", "DEV1", "Laptop");
    addAsset(device2, true);
    device.seed({trip, day, dayLater, dayNested, other, device2});
    const cloud::ZoneID zone(trip.zoneName, "_owner");
    const cloud::ZoneID library(VTSchema::libraryZoneName);
    // The keys are taken in map order, not in the order the photos were added; which of the two is
    // first does not matter.
    const std::string first = trip.assets.begin()->first, second = std::next(trip.assets.begin())->first;
    const std::string devicePhoto = device2.assets.begin()->first;
    const fs::path conflict = device.preview(trip, first).string() + ".xmp.conflict-1";
    std::ofstream(conflict) << "set aside";
    // Taken after seeding, so the count covers the deletions alone.
    const int before = device.notifications;

    // Nothing matches: nothing is saved or told.
    const auto saved = platform::readFile(device.roots().catalogFile()).valueOr("");
    // One ID belongs to no known photo, the other is the zone's share record. Comparing the file's
    // text shows that the catalogue was left unchanged.
    device.deleteRecords({{VTAssetID::assetRecordName(UUID::random()), zone}, {"cloudkit.zoneshare", zone}});
    EXPECT_EQ(platform::readFile(device.roots().catalogFile()).valueOr(""), saved);
    EXPECT_EQ(device.notifications, before);

    // From another zone: logged and left.
    device.deleteRecords({{VTAssetID::folderRecordName(trip.folderID), library},
                          {VTAssetID::assetRecordName(*UUID::parse(first)), library},
                          {VTAssetID::proxyRecordName(*UUID::parse(devicePhoto)), library}});
    // Three deletions went in but two lines are expected: the proxy from the wrong zone leaves no
    // line with this prefix, and its preview is checked below. IDs are cut to eight characters in
    // the log.
    EXPECT_EQ(device.loggedStartingWith("🤝 Shared: deletion of "),
              (std::vector<std::string>{
                  "🤝 Shared: deletion of " + trip.folderID.string().substr(0, 8) + " from VantrelLibrary ignored — "
                  "that folder lives in " + trip.zoneName,
                  "🤝 Shared: deletion of " + first.substr(0, 8) + " from VantrelLibrary ignored — its "
                  "folder lives in " + trip.zoneName,
              }));
    EXPECT_TRUE(fs::exists(device.preview(trip, first)));
    EXPECT_TRUE(fs::exists(device.preview(device2, devicePhoto)));

    // A photo: preview and sidecar go, the conflict copy stays.
    device.deleteRecords({{VTAssetID::assetRecordName(*UUID::parse(first)), zone}});
    EXPECT_FALSE(fs::exists(device.preview(trip, first)));
    EXPECT_FALSE(fs::exists(XMPWriter::sidecarURLForWriting(device.preview(trip, first))));
    EXPECT_TRUE(fs::exists(conflict));
    EXPECT_TRUE(fs::exists(device.preview(trip, second)));
    EXPECT_EQ(device.entries()[0].assets.count(first), 0u);
    // One more than the baseline: neither the unmatched nor the ignored deletions added to the
    // count.
    EXPECT_EQ(device.notifications, before + 1);

    // A device folder's proxy from the library's proxy zone: the preview goes, the photo stays.
    device.deleteRecords({{VTAssetID::proxyRecordName(*UUID::parse(devicePhoto)), cloud::ZoneID("VantrelLibrary-proxies")}});
    EXPECT_FALSE(fs::exists(device.preview(device2, devicePhoto)));
    // The device folder was seeded last, so back() finds it. at() would throw if the photo had
    // been removed along with its preview.
    EXPECT_FALSE(device.entries().back().assets.at(devicePhoto).proxyDownloaded);

    // A folder with its subtree of the same tree only.
    device.deleteRecords({{VTAssetID::folderRecordName(day.folderID), zone}});
    std::vector<UUID> left;
    for (const auto& entry : device.entries()) left.push_back(entry.folderID);
    EXPECT_EQ(left, (std::vector<UUID>{trip.folderID, dayLater.folderID, other.folderID, device2.folderID}));
    EXPECT_FALSE(fs::exists(day.localDirectory(device.roots())));
    EXPECT_TRUE(fs::exists(dayLater.localDirectory(device.roots())));
    EXPECT_TRUE(fs::exists(device.preview(trip, second)));
}

// The subfolder is seeded before its parent, so the log line has to find the top folder by
// something other than its position.
TEST(DeletedRecordsTests, AZoneThatIsGoneTakesAllItsFoldersAndNothingElse) {
    TempDir home;
    DeletionDevice device(home.path());
    auto trip = makeEntry("Trip", "Trip");
    auto day = below(trip, "Day1");
    auto night = below(trip, "Night");
    auto beach = makeEntry("Beach", "Beach");
    device.seed({day, trip, night, beach});

    // Neither the library zone nor a name without a folder ID may remove anything, so all four
    // entries stay.
    device.service->removeZone(cloud::ZoneID(VTSchema::libraryZoneName));
    device.service->removeZone(cloud::ZoneID("shared-nonsense"));
    device.onWork([](Service&) {});
    EXPECT_TRUE(device.dropped.empty());
    EXPECT_EQ(device.entries().size(), 4u);

    // Three entries share this zone, yet it is dropped once and logged once, under the top
    // folder's name with the count 3.
    device.service->removeZone(cloud::ZoneID(trip.zoneName, "_owner"));
    device.onWork([](Service&) {});
    EXPECT_EQ(device.dropped, std::vector<std::string>{trip.zoneName});
    EXPECT_EQ(device.loggedStartingWith("🤝 Shared: “"),
              std::vector<std::string>{"🤝 Shared: “Trip” is no longer shared with us — local copy removed (3 folders)"});
    ASSERT_EQ(device.entries().size(), 1u);
    EXPECT_FALSE(fs::exists(trip.localDirectory(device.roots())));
    EXPECT_TRUE(fs::exists(beach.localDirectory(device.roots())));
    EXPECT_TRUE(fs::exists(device.roots().catalogFile()));
}

TEST(DeletedRecordsTests, OnlyASharedFolderWithItsShareRecordCanBeLeft) {
    TempDir home;
    DeletionDevice device(home.path(), true);
    // Each candidate fails differently: this one is given no share record name, the next has one
    // but belongs to a device, and the random ID in the loop is in no catalogue.
    auto unnamed = makeEntry("Beach", "Beach");
    auto mine = makeEntry("Laptop", "Laptop", "DEV1", "Laptop");
    mine.shareRecordName = "cloudkit.zoneshare";
    device.seed({unnamed, mine});

    // All three have to end in the same notShared error, returned directly by leave().
    for (const UUID& id : {unnamed.folderID, mine.folderID, UUID::random()}) {
        auto left = device.service->leave(id);
        ASSERT_FALSE(left);
        const auto* error = asFolderShareError(left.error());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind, FolderShareError::Case::notShared);
    }
    // Lets queued work finish first, so a removal started by mistake would show in the checks
    // below.
    device.onWork([](Service&) {});
    EXPECT_EQ(device.entries().size(), 2u);
    EXPECT_TRUE(device.dropped.empty());
}

}  // namespace
}  // namespace vt::test
