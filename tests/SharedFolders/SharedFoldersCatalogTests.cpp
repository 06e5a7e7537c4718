// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFoldersTestDevice.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/JSON.h"
#include "SharedFolders/Catalog/FolderNote.h"

#include <gtest/gtest.h>

#include <functional>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Every member the catalogue knows, in the form the file is written: sorted keys, absent
// optional members left out (the second folder), an empty asset map as an empty object.
const char* const kGoldenCatalog = R"({
  "folders" : [
    {
      "assets" : {
        "0B1E4B3C-6C2D-4F57-9E7A-2D1C8B9A0F11" : {
          "changeTag" : "tag-7",
          "fileName" : "IMG_0001.CR3",
          "hasProxy" : true,
          "localName" : "IMG_0001.heic",
          "localSource" : "proxy",
          "proxyDownloaded" : true,
          "xmpDigest" : "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"
        },
        "5C0A8F8E-8D1B-4B52-8C4B-2A4B1B2C3D44" : {
          "fileName" : "IMG_0002.CR3",
          "hasProxy" : false,
          "localName" : "IMG_0002.heic",
          "proxyDownloaded" : false,
          "xmpDigest" : ""
        }
      },
      "canEdit" : false,
      "declaredPhotoCount" : 26,
      "declaredTotalBytes" : 123456789012,
      "deviceDirectory" : "Studio",
      "deviceID" : "D3V1CE00-0000-0000-0000-000000000000",
      "deviceName" : "Studio",
      "devicePath" : "mistgarden:\/\/7A1C0E52-9B7D-4E0A-8F44-6B1D2C3E4F50\/Trip",
      "directoryName" : "Trip",
      "displayName" : "Trip",
      "displayPath" : "\/Photos\/Trip",
      "folderID" : "7A1C0E52-9B7D-4E0A-8F44-6B1D2C3E4F51",
      "ownerDisplayName" : "Giulia Rossi",
      "ownerName" : "_a1b2c3",
      "permissionKnown" : true,
      "rootName" : "Photos",
      "shareRecordName" : "cloudkit.zoneshare",
      "zoneName" : "VantrelLibrary"
    },
    {
      "assets" : {},
      "canEdit" : true,
      "directoryName" : "Matrimonio",
      "displayName" : "Matrimonio",
      "displayPath" : "\/Matrimonio",
      "folderID" : "11111111-2222-4333-8444-555555555555",
      "ownerName" : "_d4e5f6",
      "permissionKnown" : false,
      "rootName" : "Matrimonio",
      "zoneName" : "shared-11111111-2222-4333-8444-555555555555"
    }
  ],
  "ownerNames" : {
    "shared-11111111-2222-4333-8444-555555555555" : "Marco"
  },
  "surfacedDevices" : [
    "D3V1CE00-0000-0000-0000-000000000000"
  ],
  "surfacedTrees" : [
    "mistgarden:7A1C0E52-9B7D-4E0A-8F44-6B1D2C3E4F50",
    "shared-11111111-2222-4333-8444-555555555555"
  ],
  "version" : 1
})";

// Drives the catalogue through a real file under a temporary home: a test writes the file, loads
// it on the service's work queue, then looks at the snapshot, the log lines or the file that a
// save leaves behind.
class SharedFoldersCatalogTests : public ::testing::Test {
protected:
    // Declared before the device because members are initialised in declaration order and the
    // device is built from this path. Destruction runs the other way round, so the directory
    // outlives the device that uses it.
    TempDir home;
    SharedFoldersTestDevice device{home.path()};

    fs::path catalogFile() const { return device.roots().catalogFile(); }
    void writeCatalog(const std::string& text) { writeFile(catalogFile(), text); }
    // The catalogue belongs to the work queue, so loads and saves go through onWork. The tests
    // read the outcome on the next line and rely on the closure having run by the time onWork
    // returns.
    void load() {
        device.onWork([](SharedFolderParticipantService& s) { s.loadCatalog(); });
    }
    void save() {
        device.onWork([](SharedFolderParticipantService& s) { s.saveCatalog(); });
    }
    // Comparing parsed values ignores layout and the way "/" is escaped, so two texts that mean
    // the same compare equal.
    static Value parsed(const std::string& text) { return platform::parseJSON(text).value(); }
};

TEST_F(SharedFoldersCatalogTests, TheGoldenCatalogueLoadsAndIsWrittenBackAsRead) {
    // The file has to exist before the first load, since a service reads its catalogue once and
    // ignores later loads.
    writeCatalog(kGoldenCatalog);
    load();
    auto snapshot = device.service->snapshot();
    ASSERT_EQ(snapshot->entries().size(), 2u);
    const auto& trip = *snapshot->entries()[0];
    EXPECT_EQ(trip.folderID.string(), "7A1C0E52-9B7D-4E0A-8F44-6B1D2C3E4F51");
    EXPECT_EQ(trip.assets.size(), 2u);
    EXPECT_EQ(trip.assets.at("0B1E4B3C-6C2D-4F57-9E7A-2D1C8B9A0F11").changeTag, "tag-7");
    // The second asset has no "changeTag" member. It must come back as nullopt and not as an empty
    // string, or the save would write a member that was not there.
    EXPECT_EQ(trip.assets.at("5C0A8F8E-8D1B-4B52-8C4B-2A4B1B2C3D44").changeTag, std::nullopt);
    // 123456789012 is well above 4294967295, the largest unsigned 32-bit number, so a narrower
    // byte count would show here.
    EXPECT_EQ(trip.declaredTotalBytes, 123456789012);
    // Counts the assets at hand and not the declared 26: of the two listed, one has
    // "proxyDownloaded" set.
    EXPECT_EQ(trip.downloadedPhotoCount(), 1);
    const auto& wedding = *snapshot->entries()[1];
    EXPECT_FALSE(wedding.ownerDisplayName && wedding.devicePath && wedding.declaredPhotoCount);
    EXPECT_FALSE(wedding.isFromDevice());
    EXPECT_EQ(device.loggedStartingWith("🤝 Shared: 2 folders in the local catalogue").size(), 1u);

    save();
    const std::string written = readFile(catalogFile());
    EXPECT_EQ(parsed(written), parsed(kGoldenCatalog));
    // Byte for byte apart from the escaping of "/", which readers treat alike.
    std::string golden = kGoldenCatalog;
    // Turns each "\/" into "/" by erasing the backslash, so "\/Photos\/Trip" becomes
    // "/Photos/Trip". Searching again from the start is fine because every pass removes one
    // occurrence, which also ends the loop.
    for (std::size_t at; (at = golden.find("\\/")) != std::string::npos;) golden.erase(at, 1);
    // The golden text ends at its closing brace, so trailing newlines in the written file are cut
    // before the comparison.
    std::string trimmed = written;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    EXPECT_EQ(trimmed, golden);
}

TEST_F(SharedFoldersCatalogTests, VersionTwoAndUnknownMembersSurviveAsTheFormatSays) {
    // Three rules meet in this text: the version is kept as read, members the catalogue doesn't
    // know are dropped at both levels, and an optional member that is null counts as absent, so
    // "deviceName" isn't written back. A required member may not be null; the malformed cases
    // further down cover that.
    writeCatalog(R"({"version": 2, "folders": [{"folderID": "11111111-2222-4333-8444-555555555555",
        "zoneName": "shared-11111111-2222-4333-8444-555555555555", "ownerName": "o", "directoryName": "A",
        "displayName": "A", "displayPath": "/A", "rootName": "A", "canEdit": true, "permissionKnown": true,
        "assets": {}, "futureMember": 7, "deviceName": null}], "alsoUnknown": true})");
    load();
    save();
    const Value written = parsed(readFile(catalogFile()));
    EXPECT_EQ(written["version"].asInt(), 2);
    EXPECT_EQ(written.find("alsoUnknown"), nullptr);
    EXPECT_EQ(written["folders"].asArray()->at(0).find("futureMember"), nullptr);
    EXPECT_EQ(written["folders"].asArray()->at(0).find("deviceName"), nullptr);
}

TEST_F(SharedFoldersCatalogTests, AnUnreadableCatalogueStartsEmptyAndIsKeptAsBadBeforeTheNextSave) {
    // The one folder lacks "canEdit".
    const std::string broken = R"({"version": 1, "folders": [{"folderID": "11111111-2222-4333-8444-555555555555",
        "zoneName": "z", "ownerName": "o", "directoryName": "A", "displayName": "A", "displayPath": "/A",
        "rootName": "A", "permissionKnown": true, "assets": {}}]})";
    writeCatalog(broken);
    load();
    EXPECT_TRUE(device.service->snapshot()->entries().empty());
    // The prefix stops at the opening bracket because the decoder's reason follows it. The next
    // checks want that reason to name the missing member, so that the log alone tells what is
    // wrong with the file.
    const auto lines = device.loggedStartingWith("🤝 Shared: catalogue cannot be read — starting from scratch (");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("canEdit"), std::string::npos) << lines[0];
    // The failure is reported once and nothing else is logged, not even a line with the number of
    // folders.
    EXPECT_EQ(device.logged().size(), 1u);
    // Until a save the file is left alone.
    EXPECT_EQ(readFile(catalogFile()), broken);

    // The first save after a failed load sets the unreadable file aside as "index.json.bad" before
    // the new catalogue takes its place. Without that step a single changed folder would overwrite
    // the user's only copy.
    device.onWork([](SharedFolderParticipantService& s) {
        s.catalog().folders.push_back(makeEntry("B", "B"));
        s.saveCatalog();
    });
    EXPECT_EQ(readFile(device.roots().shared() / "index.json.bad"), broken);
    // The one folder is "B", added above; nothing of the unreadable file is merged into the new
    // catalogue.
    EXPECT_EQ(parsed(readFile(catalogFile()))["folders"].asArray()->size(), 1u);
    // A later save does not touch the kept file again.
    writeFile(device.roots().shared() / "index.json.bad", "kept");
    // The marker text "kept" would be replaced if this save set a file aside again, this time the
    // good catalogue written a moment ago.
    save();
    EXPECT_EQ(readFile(device.roots().shared() / "index.json.bad"), "kept");
}

TEST_F(SharedFoldersCatalogTests, NoCatalogueStartsEmptySilentlyAndTheLoadHappensOnce) {
    // With no file there is nothing to report, yet the load still creates the shared root, which
    // the check below looks for.
    load();
    EXPECT_TRUE(device.service->snapshot()->entries().empty());
    EXPECT_TRUE(device.logged().empty());
    EXPECT_TRUE(fs::is_directory(device.roots().shared()));

    writeCatalog(kGoldenCatalog);
    // A valid catalogue is now on disk, but the load has already happened. Reading it again would
    // throw away whatever the service had changed in memory since then.
    load();
    EXPECT_TRUE(device.service->snapshot()->entries().empty());
}

TEST_F(SharedFoldersCatalogTests, TheLoadSweepsStagedFilesOlderThanSevenDaysOnTheServiceClock) {
    using namespace std::chrono;
    // A fixed instant, given to the service's clock and used for the file ages too, so the outcome
    // doesn't depend on the day the test runs.
    const auto now = system_clock::time_point(seconds(1'900'000'000));
    device.clock->setNow(now);
    const fs::path incoming = device.roots().incomingDirectory();
    writeFile(incoming / "old.heic", "x");
    writeFile(incoming / ".hidden-old", "x");
    writeFile(incoming / "recent.heic", "x");
    // Eight days is past the limit of seven and six days is within it. The hidden file is given
    // the same age as the visible one to show that a leading dot doesn't spare a file from the
    // sweep.
    setModificationDate(incoming / "old.heic", now - hours(24 * 8));
    setModificationDate(incoming / ".hidden-old", now - hours(24 * 8));
    setModificationDate(incoming / "recent.heic", now - hours(24 * 6));
    load();
    EXPECT_FALSE(fs::exists(incoming / "old.heic"));
    EXPECT_FALSE(fs::exists(incoming / ".hidden-old"));
    EXPECT_TRUE(fs::exists(incoming / "recent.heic"));
}

TEST_F(SharedFoldersCatalogTests, LegacyRootsAreMovedOnceAndNeverOverAnExistingRoot) {
    // Each legacy root is filled with a file one level down, so the checks after the load can tell
    // a moved tree from a root that was merely created empty under the new name.
    writeFile(device.base / "SharedWithMe" / "Trip" / "a.heic", "x");
    writeFile(device.base / "FromMyDevices" / "Studio" / "b.heic", "x");
    load();
    EXPECT_TRUE(fs::exists(device.base / "Shared" / "Trip" / "a.heic"));
    EXPECT_TRUE(fs::exists(device.base / "From My Devices" / "Studio" / "b.heic"));
    EXPECT_FALSE(fs::exists(device.base / "SharedWithMe"));
    // One line for each root moved, in this order and with nothing else in the log.
    EXPECT_EQ(device.logged(), (std::vector<std::string>{"🤝 Shared: “SharedWithMe” renamed “Shared”",
                                                         "🤝 Shared: “FromMyDevices” renamed “From My Devices”"}));

    // A second device with a home of its own is needed because the first has already loaded. Here
    // both the old and the new root exist, so the old one stays where it is: nothing is merged,
    // nothing replaced and nothing logged.
    TempDir otherHome;
    SharedFoldersTestDevice other(otherHome.path());
    writeFile(other.base / "SharedWithMe" / "x", "legacy");
    writeFile(other.base / "Shared" / "y", "current");
    other.onWork([](SharedFolderParticipantService& s) { s.loadCatalog(); });
    EXPECT_TRUE(fs::exists(other.base / "SharedWithMe" / "x"));
    EXPECT_FALSE(fs::exists(other.base / "Shared" / "x"));
    EXPECT_TRUE(other.logged().empty());
}

TEST_F(SharedFoldersCatalogTests, ReadOnlyRootsAndNotesFollowTheSavedSnapshot) {
    // The order matters: the load comes first so that it doesn't happen later over the folders
    // added here, and the roots are published after the save because they follow the saved
    // snapshot.
    device.onWork([](SharedFolderParticipantService& s) {
        s.loadCatalog();
        auto readOnly = makeEntry("Trip", "Trip");
        readOnly.ownerDisplayName = "Giulia";
        s.catalog().folders.push_back(readOnly);
        s.catalog().folders.push_back(makeEntry("Mine", "Mine", "DEV1", "Studio"));
        fs::create_directories(readOnly.localDirectory(s.roots()));
        s.writeFolderNote(readOnly);
        s.saveCatalog();
        s.publishReadOnlyRoots();
    });
    // "Mine" carries a device ID and is left out; the folder shared by another person is the one
    // listed.
    EXPECT_EQ(device.readOnlyRoots, (std::vector<std::string>{(device.roots().shared() / "Trip").string()}));
    const Value note = parsed(readFile(device.roots().shared() / "Trip" / ".vt-shared-folder.json"));
    EXPECT_EQ(note["ownerDisplayName"].stringOr(""), "Giulia");
    // Finding the text at position 0, with the search limited to that position, is a starts-with
    // check. The owner's sentence comes first and the general text follows it.
    EXPECT_EQ(note["note"].stringOr("").rfind("Folder shared with you by Giulia. Local copy of a folder", 0), 0u);
    // Without an owner's name the first sentence is left out altogether, so no "by" with a gap
    // after it can appear.
    EXPECT_EQ(FolderNote::noteText(std::nullopt),
              "Local copy of a folder shared with you (Vantrel). The files are PREVIEWS (up to 2048 px) sent by the "
              "person who shares the folder, with their develop settings already applied \u2014 not the originals, "
              "which stay on their computer. Beside each one is its .xmp sidecar as they wrote it: editing it sends "
              "the change back to them.");
}

// Readers on other threads hold snapshots while the work queue saves: a save must neither
// change what an older snapshot shows nor keep a folder it changed.
TEST_F(SharedFoldersCatalogTests, ASaveSharesOnlyUnchangedFoldersAndOldSnapshotsKeepWhatTheyShowed) {
    using Folders = std::vector<SharedFolderEntry>;
    struct Case {
        const char* name;
        std::function<void(Folders&)> change;
    };
    // The first two changes keep every position and alter one folder, one of them deep inside an
    // asset. The other two leave the remaining folders as they were but shift them: after the
    // insertion "Trip" moves from index 0 to 1. Sharing entries by position would therefore fail.
    const Case cases[] = {
        {"an asset's tag changes in place",
         [](Folders& f) { f[1].assets.begin()->second.changeTag = "tag-new"; }},
        {"a folder is renamed", [](Folders& f) { f[0].displayName = "Trip renamed"; }},
        {"a folder is inserted before the others", [](Folders& f) { f.insert(f.begin(), makeEntry("New", "New")); }},
        {"the first folder is removed", [](Folders& f) { f.erase(f.begin()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a home and a device of its own, so no case loads the catalogue that the
        // one before it saved.
        TempDir caseHome;
        SharedFoldersTestDevice caseDevice{caseHome.path()};
        caseDevice.onWork([](SharedFolderParticipantService& s) {
            s.loadCatalog();
            for (const char* name : {"Trip", "Wedding", "Studio"}) {
                SharedFolderEntry entry = makeEntry(name, name);
                SharedFolderAssetEntry asset;
                asset.fileName = std::string(name) + ".CR3";
                asset.changeTag = "tag-1";
                // One asset for each folder, so the change that takes the first asset of folder 1
                // hits the asset of "Wedding" whatever its random key is.
                entry.assets.emplace(UUID::random().string(), asset);
                s.catalog().folders.push_back(std::move(entry));
            }
            s.saveCatalog();
        });
        const SharedFolderSnapshotPtr before = caseDevice.service->snapshot();
        // Copies of the values, not of the pointers. With pointers the later check would compare
        // each object with itself and miss a change made in place.
        Folders seen;
        for (const auto& entry : before->entries()) seen.push_back(*entry);

        Folders saved;
        caseDevice.onWork([&](SharedFolderParticipantService& s) {
            c.change(s.catalog().folders);
            s.saveCatalog();
            // Taken on the work queue right after the save, so this is the state the new snapshot
            // has to show.
            saved = s.catalog().folders;
        });
        const SharedFolderSnapshotPtr after = caseDevice.service->snapshot();

        ASSERT_EQ(before->entries().size(), seen.size());
        // Compares what the entries hold: a save that wrote into objects shared with the older
        // snapshot would show up here.
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(*before->entries()[i] == seen[i]) << seen[i].displayName;
        ASSERT_EQ(after->entries().size(), saved.size());
        for (std::size_t i = 0; i < saved.size(); ++i) {
            EXPECT_TRUE(*after->entries()[i] == saved[i]) << saved[i].displayName;
            // An unchanged folder is not copied again.
            for (const auto& old : before->entries()) {
                // Looks through all old entries, not just the one at the same index, because the
                // folders may have shifted. Equal contents then demand the same pointer: with the
                // first folder removed, "Wedding" at index 0 must be the object that was at index
                // 1.
                if (*old == saved[i]) {
                    EXPECT_EQ(after->entries()[i], old) << saved[i].displayName;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vt::test

namespace vt::test {
namespace {

// Quotes, a backslash, a control character, an emoji and accented letters pass through names, and
// a quote also through a map key, since keys need escaping just as values do.
TEST(SharedFoldersCatalogFile, EscapedAndForeignTextRoundTripsAsEveryJSONReaderSeesIt) {
    SharedFolderCatalogFile file;
    auto entry = makeEntry("Caffè \"Roma\"", "Caffè \"Roma\"\n\t\\ / \x01 😀");
    entry.ownerDisplayName = "Zoë";
    file.folders.push_back(entry);
    file.ownerNames = std::map<std::string, std::string>{{"z\"one", "N\u00e4me"}};
    const std::string text = file.encoded();
    auto back = SharedFolderCatalogFile::decode(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, file);
    // The general parser reads the text as well. A writer and decoder that shared the same mistake
    // would still agree with each other, but not with this second reader.
    const Value generic = platform::parseJSON(text).value();
    EXPECT_EQ(generic["folders"].asArray()->at(0)["displayName"].stringOr(""), entry.displayName);
    // \u escapes, surrogate pairs included, as other writers use them.
    auto escaped = SharedFolderCatalogFile::decode(
        R"({"version":1,"folders":[],"ownerNames":{"z":"\u00e9\ud83d\ude00\/"}})");
    ASSERT_TRUE(escaped);
    // The raw string hands the escapes to the decoder untouched. The pair d83d and de00 joins into
    // the single code point U+1F600, and "\/" becomes a plain slash.
    EXPECT_EQ(escaped->ownerNames->at("z"), "é😀/");
}

TEST(SharedFoldersCatalogFile, MalformedCataloguesAreRefusedWithAReason) {
    // A folder with the required members and no more. The last check decodes it unaltered, which
    // shows that the refusals built from it come from what each case adds.
    const std::string folder = R"({"folderID":"11111111-2222-4333-8444-555555555555","zoneName":"z","ownerName":"o",)"
                               R"("directoryName":"A","displayName":"A","displayPath":"/A","rootName":"A",)"
                               R"("canEdit":true,"permissionKnown":true,"assets":{}})";
    // Each reason is a fragment that the message must contain. Cutting the last character off the
    // folder drops its closing brace, so that one more "zoneName" can be appended. The NUL is
    // added as a counted string because a plain literal would end at it. The unknown member "x"
    // shows that values which would be dropped are still checked in full.
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "expected '{'"},
        {"[]", "expected '{'"},
        {R"({"version":1})", "has no \"folders\""},
        {R"({"folders":[]})", "has no \"version\""},
        {R"({"version":1.5,"folders":[]})", "expected an integer"},
        {R"({"version":"1","folders":[]})", "expected a number"},
        {R"({"version":99999999999999999999,"folders":[]})", "out of range"},
        {R"({"version":1,"folders":[]} x)", "text after the value"},
        {R"({"version":1,"folders":[)", "expected"},
        {R"({"version":1,"folders":[]})" + std::string(1, '\0'), "text after the value"},
        {R"({"version":1,"folders":[{"folderID":"nope"}]})", "not a UUID"},
        {R"({"version":1,"folders":[)" + folder.substr(0, folder.size() - 1) + R"(,"zoneName":null}]})", "is null"},
        {R"({"version":1,"folders":[)" + folder + R"(],"surfacedTrees":[1]})", "expected '\"'"},
        {R"({"version":1,"folders":[],"x":")" + std::string("\x01") + R"("})", "control character"},
        {R"({"version":1,"folders":[],"x":"\ud800"})", "unpaired surrogate"},
        {R"({"version":1,"folders":[],"x":)" + std::string(600, '[') + std::string(600, ']') + "}", "nested too deeply"},
    };
    for (const auto& c : cases) {
        // A refusal comes back as an error value with its message, which is why the load can log
        // the reason and go on with an empty catalogue.
        auto decoded = SharedFolderCatalogFile::decode(c.text);
        ASSERT_FALSE(decoded) << c.text.substr(0, 80);
        EXPECT_NE(decoded.error().message.find(c.reason), std::string::npos) << decoded.error().message;
    }
    EXPECT_TRUE(SharedFolderCatalogFile::decode(R"({"version":1,"folders":[)" + folder + "]}"));
}

}  // namespace
}  // namespace vt::test
