// SPDX-License-Identifier: GPL-3.0-or-later
#include "IncomingTestDevice.h"

#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Platform/Foundation/ISO8601.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "SharedFolders/Activity/SharedFolderActivity.h"
#include "VTLibraryKit/VTXMPDocument.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Checks what happens when a sidecar text arrives for a photo: it is adopted, ignored, or written
// over the local text once that has been set aside. Three texts play a part: the one on disk, the
// one arriving, and the one last exchanged, which the catalogue remembers as a digest. SetUp fixes
// the clock and delivers the folder, adopt brings a photo with its first sidecar, and redeliver
// sends it again with another text and tag. The generated texts differ in date, rating and
// exposure alone, so each case controls which is newer and whether the develop settings differ.
std::string sidecarText(const std::string& modifyDate, int rating, const std::string& exposure) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
           "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
           "    xmp:Rating=\"" + std::to_string(rating) + "\"\n"
           "    xmp:ModifyDate=\"" + modifyDate + "\"\n"
           "    crs:Exposure2012=\"" + exposure + "\"/>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n";
}

std::string digestOf(const std::string& text) { return VTXMPDocument(text).digest(); }

// The main queue is drained first so that events still pending there are in the list. The activity
// list is shared by the whole process, so events are picked by file name and each case needs a
// name of its own.
std::vector<SharedFolderActivity::Event> eventsFor(const std::string& fileName) {
    platform::MainQueue::drain();
    std::vector<SharedFolderActivity::Event> out;
    for (const auto& event : SharedFolderActivity::shared().events.get())
        if (event.fileName == fileName) out.push_back(event);
    return out;
}

class IncomingSidecarTests : public ::testing::Test {
protected:
    TempDir home;
    IncomingTestDevice device{home.path()};
    fs::path thumb = heicOfSize(home / "images", 320, 240);
    FolderSpec folder = FolderSpec::named("Party", "/Party");
    cloud::ZoneID zone = sharedZone(folder.id);
    // The common starting text: dated 1 May, rating 1, exposure +0.50. Later texts are measured
    // against it.
    const std::string original = sidecarText("2025-05-01T10:00:00Z", 1, "+0.50");

    void SetUp() override {
        // Names of conflict copies contain the time, so a fixed clock makes them predictable:
        // 14:05:09 becomes 14-05-09.
        device.clock->setNow(*platform::parseISO8601("2025-05-03T14:05:09Z"));
        device.onWork([&](SharedFolderParticipantService& s) {
            // The owner name has to be in place before the folder is delivered, as the entry takes
            // it over when it is created. Activity events report it later as the person.
            s.loadCatalog();
            s.catalog().ownerNames = std::map<std::string, std::string>{{zone.zoneName, "Anna"}};
        });
        device.deliver({folderRecord(folder, zone)});
    }

    // A photo delivered with `xmp` and tag-1: its first sidecar.
    AssetSpec adopt(const std::string& name, const std::string& xmp) {
        AssetSpec photo = AssetSpec::in(folder.id, name + ".HEIC").thumb(512, thumb).sidecar(xmp);
        device.deliver({assetRecord(photo, zone)});
        return photo;
    }
    // The spec is taken by value, so the caller's stays as adopted. Thumbnails are dropped, which
    // leaves text and tag as the news in this record.
    void redeliver(AssetSpec photo, const std::string& xmp, const std::string& tag) {
        photo.xmp = xmp;
        photo.thumbs.clear();
        device.deliver({assetRecord(photo, zone, tag)});
    }
    // The path follows the local preview's stem and not the owner's file name, so it can be asked
    // for once the photo has been delivered.
    fs::path sidecar(const AssetSpec& photo) {
        const fs::path preview = device.preview(folder.id, photo.id);
        return preview.parent_path() / (preview.stem().string() + ".xmp");
    }
    // The suffix names a further copy made within the same second, such as "-2".
    fs::path conflictCopy(const AssetSpec& photo, const std::string& suffix = "") {
        const fs::path preview = device.preview(folder.id, photo.id);
        return preview.parent_path() / (preview.stem().string() + ".xmp.conflict-2025-05-03T14-05-09Z" + suffix);
    }
    std::size_t historyCount(const AssetSpec& photo) {
        // Running an empty block synchronously waits for the history work queued before it, so the
        // count does not miss a version still being saved.
        RawEditHistory::queue()->sync([] {});
        return RawEditHistory::versions(device.preview(folder.id, photo.id)).size();
    }
};

TEST_F(IncomingSidecarTests, TheFirstSidecarIsAdoptedAndItsDigestRecordedBeforeTheWrite) {
    const AssetSpec photo = adopt("IMG_0001", original);
    EXPECT_EQ(readFile(sidecar(photo)), original);
    const auto asset = device.asset(folder.id, photo.id);
    // The echo guard: the text on disk is the one the catalogue says was exchanged, so a
    // change note of this write sends nothing back.
    EXPECT_EQ(asset->xmpDigest, digestOf(readFile(sidecar(photo))));
    EXPECT_EQ(asset->changeTag, "tag-1");

    // The same text again changes nothing, even when the local file was edited meanwhile.
    const std::string edited = sidecarText("2025-05-02T10:00:00Z", 3, "+0.50");
    writeFile(sidecar(photo), edited);
    // The arriving text has the digest already on record, so it is known as exchanged and the
    // newer local edit is left alone. Just the tag moves on.
    redeliver(photo, original, "tag-2");
    EXPECT_EQ(readFile(sidecar(photo)), edited);
    EXPECT_EQ(device.asset(folder.id, photo.id)->changeTag, "tag-2");
}

TEST_F(IncomingSidecarTests, AnEditedLocalSidecarMeetsTheOwnersTextByTheRuleTable) {
    // developDiffers tells whether replacing the local text should also leave a version in the
    // edit history.
    struct Case {
        std::string name;
        std::string local;
        std::string remote;
        enum { keepLocal, identical, takeRemote } expected;
        bool developDiffers;
    };
    // KEEP has a local text of 2 May against one of 1 May, so the local one stays. SAME has equal
    // texts. In DEVELOP the arriving text of 3 May is newer and changes exposure from +1.00 to
    // +0.50. RATING is newer as well but changes the rating from 2 to 5 with the exposure equal.
    const std::vector<Case> cases = {
        {"KEEP", sidecarText("2025-05-02T10:00:00Z", 2, "+1.00"), sidecarText("2025-05-01T12:00:00Z", 4, "+0.50"),
         Case::keepLocal, false},
        {"SAME", sidecarText("2025-05-02T10:00:00Z", 2, "+1.00"), sidecarText("2025-05-02T10:00:00Z", 2, "+1.00"),
         Case::identical, false},
        {"DEVELOP", sidecarText("2025-05-02T10:00:00Z", 2, "+1.00"), sidecarText("2025-05-03T09:00:00Z", 4, "+0.50"),
         Case::takeRemote, true},
        {"RATING", sidecarText("2025-05-02T10:00:00Z", 2, "+0.50"), sidecarText("2025-05-03T09:00:00Z", 5, "+0.50"),
         Case::takeRemote, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AssetSpec photo = adopt(c.name, original);
        // The file is edited behind the catalogue's back, so the recorded digest is still that of
        // the original text.
        writeFile(sidecar(photo), c.local);
        redeliver(photo, c.remote, "tag-2");
        device.settle();
        const auto asset = device.asset(folder.id, photo.id);
        EXPECT_EQ(asset->changeTag, "tag-2");
        const auto events = eventsFor(photo.fileName);
        switch (c.expected) {
            case Case::keepLocal:
                EXPECT_EQ(readFile(sidecar(photo)), c.local);
                // The digest stays at the original although the tag has advanced, so the local
                // text still differs from the last one exchanged.
                EXPECT_EQ(asset->xmpDigest, digestOf(original));
                EXPECT_EQ(device.loggedStartingWith("🤝 Shared: " + photo.fileName +
                                                    " — my version is newer than the copy that arrived: mine is kept")
                              .size(),
                          1u);
                EXPECT_TRUE(events.empty());
                EXPECT_FALSE(fs::exists(conflictCopy(photo)));
                break;
            case Case::identical:
                // Both sides already hold this text, so it becomes the exchanged one without a
                // conflict copy or an event.
                EXPECT_EQ(asset->xmpDigest, digestOf(c.remote));
                EXPECT_TRUE(events.empty());
                EXPECT_FALSE(fs::exists(conflictCopy(photo)));
                break;
            case Case::takeRemote:
                EXPECT_EQ(readFile(sidecar(photo)), c.remote);
                EXPECT_EQ(asset->xmpDigest, digestOf(c.remote));
                EXPECT_EQ(readFile(conflictCopy(photo)), c.local);
                // A changed rating alone adds no history version; a change in develop settings
                // adds one. The local text is kept as a conflict copy in both cases.
                EXPECT_EQ(historyCount(photo), c.developDiffers ? 1u : 0u);
                // An assertion and not an expectation, because the lines below read the first
                // event.
                ASSERT_EQ(events.size(), 1u);
                EXPECT_EQ(events[0].kind, SharedFolderActivity::Kind::superseded);
                EXPECT_EQ(events[0].person, "Anna");
                EXPECT_EQ(events[0].folderName, "Party");
                EXPECT_EQ(events[0].revealURL, device.preview(folder.id, photo.id));
                EXPECT_EQ(events[0].inHistory, c.developDiffers);
                break;
        }
    }
}

TEST_F(IncomingSidecarTests, SetAsideTextsAreNeverLost) {
    // A first sidecar over a local one of other text (a lost catalogue): the local text is
    // kept as a conflict copy before the owner's replaces it.
    AssetSpec photo = AssetSpec::in(folder.id, "LOST.HEIC").thumb(512, thumb).sidecar(original);
    const std::string mine = sidecarText("2025-05-02T10:00:00Z", 5, "+2.00");
    // The file is put where the photo's sidecar will go, LOST.HEIC giving LOST.xmp, before the
    // catalogue has any entry for the photo.
    writeFile(device.roots().shared() / "Party" / "LOST.xmp", mine);
    device.deliver({assetRecord(photo, zone)});
    // The owner's text wins although the local one is a day newer: without a recorded digest the
    // dates do not decide.
    EXPECT_EQ(readFile(sidecar(photo)), original);
    EXPECT_EQ(readFile(conflictCopy(photo)), mine);

    // Two texts set aside within one second keep a copy each.
    const std::string mineAgain = sidecarText("2025-05-03T10:00:00Z", 4, "+1.00");
    // The local text of 10:00 is older than the arriving one of 11:00, so it is set aside too. The
    // clock has not moved, so the plain conflict name is already taken.
    writeFile(sidecar(photo), mineAgain);
    redeliver(photo, sidecarText("2025-05-03T11:00:00Z", 1, "+0.50"), "tag-2");
    // The earlier copy must keep its text; the new one goes to the name ending in "-2".
    EXPECT_EQ(readFile(conflictCopy(photo)), mine);
    EXPECT_EQ(readFile(conflictCopy(photo, "-2")), mineAgain);
}

TEST_F(IncomingSidecarTests, AnAttachedSidecarIsAdoptedUpToItsBoundAndALargerOneIsRefused) {
    const std::size_t cap = VTSchema::maxXMPAssetBytes;
    // The bound is inclusive: a text of exactly the cap is adopted, one byte more is refused.
    for (const std::size_t size : {cap, cap + 1}) {
        SCOPED_TRACE(size);
        // Trailing spaces bring the text to the exact size and leave the XMP before them
        // unchanged. The original has to be shorter than the cap, or the unsigned subtraction
        // would wrap around.
        const std::string text = original + std::string(size - original.size(), ' ');
        const fs::path file = home / ("xmp-" + std::to_string(size));
        writeFile(file, text);
        const AssetSpec photo = AssetSpec::in(folder.id, "BIG-" + std::to_string(size) + ".HEIC").thumb(512, thumb);
        cloud::Record record = assetRecord(photo, zone);
        // The text is attached as a file instead of being set on the spec, so it takes the path on
        // which the size is checked.
        record.set(VTSchema::AssetField::xmpAsset, cloud::Asset(file));
        device.deliver({record});

        const bool refused = size > cap;
        EXPECT_EQ(fs::exists(sidecar(photo)), !refused);
        if (!refused) {
            EXPECT_EQ(readFile(sidecar(photo)), text);
        }
        // A refused sidecar does not cost the photo its entry: the photo is still in the
        // catalogue, with an empty digest because no text was exchanged.
        EXPECT_EQ(device.asset(folder.id, photo.id)->xmpDigest, refused ? "" : digestOf(text));
        EXPECT_EQ(device.loggedStartingWith("🤝 Shared: " + record.recordID().recordName + " — xmpAsset refused, " +
                                            std::to_string(size) + " bytes, more than the " + std::to_string(cap) +
                                            " allowed")
                      .size(),
                  refused ? 1u : 0u);
    }
}

TEST_F(IncomingSidecarTests, ReceivedHistoryVersionsAreMergedOnce) {
    const AssetSpec photo = adopt("HISTORY", original);
    VTHistoryVersion version;
    version.savedAt = *platform::parseISO8601("2025-05-02T08:00:00Z");
    version.origin = "Anna";
    // Settings made from no XMP at all are enough, as this test looks at how versions are merged
    // and not at their values.
    version.payload = RawDevelopClipboard::payloadFromXMP(std::nullopt).sortedJSONData().value();
    const VTAssetHistoryRecord history(photo.id, {version}, 1);
    device.deliver({fetched(history.makeRecord(zone))});
    // The same record comes twice, as a repeated fetch would bring it. The version must be
    // recognised and stored once.
    device.deliver({fetched(history.makeRecord(zone))});
    const auto stored = RawEditHistory::storedVersions(photo.id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].origin, "Anna");
    // A delivery of histories alone is no apply pass: no summary line for it.
    EXPECT_EQ(device.loggedStartingWith("🤝 Shared: batch applied — ").size(), 2u);
}

}  // namespace
}  // namespace vt::test
