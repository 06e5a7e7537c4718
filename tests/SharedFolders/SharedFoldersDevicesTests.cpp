// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingSidebar.h"
#include "SharedFoldersTestDevice.h"

#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Catalog/FolderNote.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// The first eight characters of the identifiers differ. They become the suffix when two devices
// have the same name, as in "Studio AAAAAAAA".
const std::string kDeviceA = "AAAAAAAA-1111-4111-8111-111111111111";
const std::string kDeviceB = "BBBBBBBB-2222-4222-8222-222222222222";

// Puts folders of the user's own devices into the catalogue, lays their local copies on disk, runs
// the service's start-up and then checks where copies, notes and catalogue entries ended up.
class SharedFoldersDevicesTests : public ::testing::Test {
protected:
    TempDir home;
    // Comes before the device, which receives it in its initialiser; the pointer kept here lets a
    // test read the calls afterwards.
    std::shared_ptr<RecordingSidebar> sidebar = std::make_shared<RecordingSidebar>();
    SharedFoldersTestDevice device{home.path(), sidebar};

    // Loads before replacing the folders: the load happens once, so the one at start-up can't put
    // the file's contents back over these entries.
    void install(std::vector<SharedFolderEntry> entries) {
        device.onWork([&](SharedFolderParticipantService& s) {
            s.loadCatalog();
            s.catalog().folders = std::move(entries);
            s.saveCatalog();
        });
    }
    // Returns a copy made on the work queue, so a test can look at it while the service goes on.
    // It has to be fetched again after each start.
    std::vector<SharedFolderEntry> entries() {
        std::vector<SharedFolderEntry> out;
        device.onWork([&](SharedFolderParticipantService& s) { out = s.catalog().folders; });
        return out;
    }
    fs::path devices() const { return device.roots().devices(); }
    // A local copy with one preview and its note.
    void makeCopy(const SharedFolderEntry& entry) {
        // The place follows from the entry as it stands. Without a device directory the copy lies
        // directly under the devices root, as "Trip", and start-up later moves it to
        // "Studio/Trip".
        const fs::path directory = entry.localDirectory(device.roots());
        writeFile(directory / "IMG_1.heic", entry.displayName);
        FolderNote::write(entry, directory);
    }
};

TEST_F(SharedFoldersDevicesTests, TwoStudiosAreToldApartAndARenameMovesTheCopiesAndEmptyRoots) {
    auto a = makeEntry("Trip", "Trip", kDeviceA, "Studio");
    // The spaces and the newline around the name are ignored, so this device is also called
    // "Studio" and both need a suffix.
    auto b = makeEntry("Trip-2", "Trip", kDeviceB, " Studio\n");
    install({a, b});
    makeCopy(a);
    makeCopy(b);

    device.startAndDrain();
    auto after = entries();
    EXPECT_EQ(after[0].deviceDirectory, "Studio AAAAAAAA");
    EXPECT_EQ(after[1].deviceDirectory, "Studio BBBBBBBB");
    EXPECT_EQ(readFile(devices() / "Studio AAAAAAAA" / "Trip" / "IMG_1.heic"), "Trip");
    EXPECT_TRUE(fs::exists(devices() / "Studio BBBBBBBB" / "Trip-2" / "IMG_1.heic"));
    EXPECT_FALSE(fs::exists(devices() / "Trip"));
    // Two copies moved, yet observers are told once for the whole start-up.
    EXPECT_EQ(device.notifications, 1);

    // B becomes the Office; A alone is Studio again. A file the user left in B's old
    // directory keeps that directory alive.
    writeFile(devices() / "Studio BBBBBBBB" / "mine.txt", "keep");
    device.onWork([](SharedFolderParticipantService& s) {
        s.catalog().folders[1].deviceName = "Office";
        s.saveCatalog();
    });
    // Forgets the moves of the first start, so that the list compared below holds those of the
    // second alone.
    sidebar->calls.clear();
    device.startAndDrain();
    after = entries();
    EXPECT_EQ(after[0].deviceDirectory, "Studio");
    EXPECT_EQ(after[1].deviceDirectory, "Office");
    EXPECT_EQ(readFile(devices() / "Studio" / "Trip" / "IMG_1.heic"), "Trip");
    EXPECT_TRUE(fs::exists(devices() / "Office" / "Trip-2" / "IMG_1.heic"));
    // Nothing was left in this directory after its copy moved out, so it was removed. The one for
    // B still holds the user's file and stays.
    EXPECT_FALSE(fs::exists(devices() / "Studio AAAAAAAA"));
    EXPECT_EQ(readFile(devices() / "Studio BBBBBBBB" / "mine.txt"), "keep");
    // The note travels with the copy, so the directory can still be matched to its entry by folder
    // ID after the move.
    EXPECT_EQ(FolderNote::folderIDIn(devices() / "Studio" / "Trip"), a.folderID);
    // The sidebar is told of the old and new place of each copy, relative to the devices root and
    // in catalogue order.
    EXPECT_EQ(sidebar->calls, (std::vector<std::string>{"follow Studio AAAAAAAA/Trip → Studio/Trip",
                                                        "follow Studio BBBBBBBB/Trip-2 → Office/Trip-2"}));
    // The catalogue on disk has the new directories.
    const auto saved = SharedFolderCatalogFile::decode(readFile(device.roots().catalogFile())).value();
    // The move has to be saved as well: a catalogue still pointing at "Studio AAAAAAAA" would look
    // for the copy where it no longer is.
    EXPECT_EQ(saved.folders[0].deviceDirectory, "Studio");
}

TEST_F(SharedFoldersDevicesTests, DeviceDirectoryNamesFallBackToTheIdentifierAndStayOneComponent) {
    auto unnamed = makeEntry("A", "A", "CCCCCCCC-3333", std::nullopt);
    auto blank = makeEntry("B", "B", "DDDDDDDD-4444", "   ");
    // A slash would split the name into two directories, so it becomes a dash, and so does the
    // colon: "Mac/Pro: 2" turns into "Mac-Pro- 2".
    auto slashed = makeEntry("C", "C", "EEEEEEEE-5555", "Mac/Pro: 2");
    // As a path component ".." would climb out of the devices root, so a fixed name takes its
    // place.
    auto dots = makeEntry("D", "D", "FFFFFFFF-6666", "..");
    // Same device as the entry two above. A device has one directory, and the name found on its
    // earlier entry decides it.
    auto sameDevice = makeEntry("E", "E", "EEEEEEEE-5555", "Ignored");
    install({unnamed, blank, slashed, dots, sameDevice});
    std::map<std::string, std::string> names;
    device.onWork([&](SharedFolderParticipantService& s) { names = s.deviceDirectoryNames(); });
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"CCCCCCCC-3333", "Device CCCCCCCC"},
                                                         {"DDDDDDDD-4444", "Device DDDDDDDD"},
                                                         {"EEEEEEEE-5555", "Mac-Pro- 2"},
                                                         {"FFFFFFFF-6666", "Condivisa"}}));
}

TEST_F(SharedFoldersDevicesTests, AnOccupiedTargetIsAdoptedOnlyWhenItIsEmptyOrTheEntrysOwn) {
    auto mine = makeEntry("Trip", "Trip", kDeviceA, "Studio");
    auto empty = makeEntry("Empty", "Empty", kDeviceA, "Studio");
    auto own = makeEntry("Own", "Own", kDeviceA, "Studio");
    install({mine, empty, own});
    makeCopy(mine);
    makeCopy(empty);
    makeCopy(own);
    // Another folder's copy already sits where Trip's would go.
    SharedFolderEntry stranger = makeEntry("Trip", "Stranger", "OTHER");
    // With the device directory set, this copy is laid straight into "Studio/Trip". The stranger
    // isn't in the catalogue, so the note in its directory is what shows that the place belongs to
    // another folder.
    stranger.deviceDirectory = "Studio";
    makeCopy(stranger);
    fs::create_directories(devices() / "Studio" / "Empty");
    FolderNote::write(own, devices() / "Studio" / "Own");

    device.startAndDrain();
    const auto after = entries();
    // The entry gives way and adds the first eight characters of its own folder ID. Both copies
    // survive, and the catalogue has to take over the new name or it would point at the stranger's
    // files.
    const std::string suffixed = "Trip-" + mine.folderID.string().substr(0, 8);
    EXPECT_EQ(after[0].directoryName, suffixed);
    EXPECT_EQ(readFile(devices() / "Studio" / suffixed / "IMG_1.heic"), "Trip");
    EXPECT_EQ(readFile(devices() / "Studio" / "Trip" / "IMG_1.heic"), "Stranger");
    EXPECT_EQ(FolderNote::folderIDIn(devices() / "Studio" / "Trip"), stranger.folderID);
    // An empty target makes way for the copy; one holding the entry's own note is taken as
    // it is.
    EXPECT_EQ(after[1].directoryName, "Empty");
    EXPECT_EQ(readFile(devices() / "Studio" / "Empty" / "IMG_1.heic"), "Empty");
    EXPECT_FALSE(fs::exists(devices() / "Empty"));
    EXPECT_EQ(after[2].directoryName, "Own");
    EXPECT_EQ(after[1].deviceDirectory, "Studio");
    EXPECT_EQ(device.loggedStartingWith("⚠️ From device: “Trip” — “Trip” is taken already").size(), 1u);
}

TEST_F(SharedFoldersDevicesTests, CatalogueNamesThatWouldLeaveTheRootAreSkipped) {
    // The parent steps would lead out of the devices root, where a file that isn't the service's
    // is waiting.
    auto escaping = makeEntry("../../../escaped", "Escaping", kDeviceA, "Studio");
    auto fine = makeEntry("Fine", "Fine", kDeviceB, "Office");
    install({escaping, fine});
    writeFile(home.path() / "escaped" / "precious.txt", "x");
    device.startAndDrain();
    const auto after = entries();
    // The refused entry is left as it was, without a device directory, and doesn't stop the
    // start-up: the next entry is still placed.
    EXPECT_EQ(after[0].deviceDirectory, std::nullopt);
    EXPECT_EQ(after[1].deviceDirectory, "Office");
    EXPECT_EQ(device.loggedStartingWith("⚠️ From device: “Escaping” would end up outside").size(), 1u);
    EXPECT_TRUE(fs::exists(home.path() / "escaped" / "precious.txt"));
    EXPECT_FALSE(fs::exists(home.path() / "escaped" / ".vt-shared-folder.json"));
    // Its note is not written outside the root either.
    device.onWork([&](SharedFolderParticipantService& s) { s.writeFolderNote(after[0]); });
    EXPECT_FALSE(fs::exists(home.path() / "escaped" / ".vt-shared-folder.json"));
}

TEST_F(SharedFoldersDevicesTests, AStartUpWithNothingToChangeLeavesTheCatalogueAlone) {
    auto settled = makeEntry("Trip", "Trip", kDeviceA, "Studio");
    settled.deviceDirectory = "Studio";
    install({settled});
    const std::string before = readFile(device.roots().catalogFile());
    // Set after the save in install, to a time long past. Writing the same bytes again would leave
    // the contents equal but change this date, so the two checks together rule out any rewrite.
    setModificationDate(device.roots().catalogFile(), std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000)));
    device.startAndDrain();
    EXPECT_EQ(readFile(device.roots().catalogFile()), before);
    EXPECT_EQ(platform::modificationDate(device.roots().catalogFile()),
              std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000)));
    // Observers are told that the start-up is over even when it changed nothing, while the sidebar
    // hears nothing because no copy moved.
    EXPECT_EQ(device.notifications, 1);
    EXPECT_TRUE(sidebar->calls.empty());
}

TEST_F(SharedFoldersDevicesTests, NewFoldersArePlacedInTheirTreeOrUnderAFreeName) {
    auto top = makeEntry("Trip", "Trip");
    top.displayPath = "/Photos/Trip";
    auto deviceTrip = makeEntry("Trip", "Trip", kDeviceA);
    install({top, deviceTrip});
    auto record = [](std::string name, std::string path, UUID id = UUID::random(), std::string deviceID = "") {
        VTFolderRecord r;
        r.id = id;
        r.displayName = std::move(name);
        r.displayPath = std::move(path);
        r.deviceID = std::move(deviceID);
        return r;
    };
    // Fixed rather than random, so that the suffix taken from its first eight characters is known:
    // "12345678".
    const UUID fresh = UUID::parse("12345678-0000-4000-8000-000000000000").value();
    const std::string rootPath = "mistgarden://7A1C0E52-9B7D-4E0A-8F44-6B1D2C3E4F50";
    // Asks for names without adding any folder, so each answer depends on the two installed
    // entries and not on the calls before it.
    device.onWork([&](SharedFolderParticipantService& s) {
        // A subfolder of the shared tree nests below its top; the same name elsewhere clashes.
        EXPECT_EQ(s.directoryName(record("Day 1", "/Photos/Trip/Day 1"), top.zoneName, std::nullopt), "Trip/Day 1");
        // This record has a zone of its own, so it doesn't nest in the existing tree. It wants the
        // same top-level name as the installed "Trip" and gets the suffix.
        EXPECT_EQ(s.directoryName(record("Trip", "/Trip", fresh), "shared-" + fresh.string(), std::nullopt), "Trip-12345678");
        // The device kind has its own names: "Trip" is taken there too, "Other" is not.
        EXPECT_EQ(s.directoryName(record("Trip", "/T", fresh), "VantrelLibrary", rootPath), "Trip-12345678");
        // With no display name the path stands in for it, its slashes turned into dashes so that
        // it stays one component. The result is free and needs no suffix.
        EXPECT_EQ(s.directoryName(record("", "/a/Other", fresh), "VantrelLibrary", rootPath), "-a-Other");
        // A device subfolder whose tree has no top yet, or lies outside it, stands alone.
        EXPECT_EQ(s.directoryName(record("Day", "/Photos/Day", fresh), "VantrelLibrary", rootPath + "/Day"), "Day");
        // Nothing ties this record to an installed tree, so its plain name is used, without the
        // "Elsewhere" of its display path.
        EXPECT_EQ(s.directoryName(record("Day", "/Elsewhere/Day", fresh, kDeviceA), "VantrelLibrary", std::nullopt), "Day");
    });
}

TEST_F(SharedFoldersDevicesTests, ADeviceNameIsSharedAcrossItsFolders) {
    auto named = makeEntry("A", "A", kDeviceA, "Studio");
    auto unnamed = makeEntry("B", "B", kDeviceA);
    auto otherDevice = makeEntry("C", "C", kDeviceB);
    // The unnamed folder comes first, so index 0 is the one that has to borrow and index 1 the one
    // that has a name to give.
    install({unnamed, named, otherDevice});
    device.onWork([](SharedFolderParticipantService& s) {
        // Called for an entry without a name, it fills it in from another folder of the same
        // device.
        s.shareDeviceName(0);
        EXPECT_EQ(s.catalog().folders[0].deviceName, "Studio");
        s.catalog().folders[1].deviceName = "Renamed";
        // Called for an entry with a name, it passes that name on and replaces the "Studio"
        // borrowed before. The folder of the other device stays unnamed.
        s.shareDeviceName(1);
        EXPECT_EQ(s.catalog().folders[0].deviceName, "Renamed");
        EXPECT_EQ(s.catalog().folders[2].deviceName, std::nullopt);
        // There are three folders, so this index is past the end; the call must return without
        // touching the list.
        s.shareDeviceName(99);
    });
}

}  // namespace
}  // namespace vt::test
