// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Store/PublishedGalleryStore.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ISO8601.h"
#include "Platform/Foundation/JSON.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace vt {
namespace {

namespace fs = std::filesystem;
using Store = PublishedGalleryStore;
using Change = PublishedGalleryStore::Change;
using Names = std::vector<std::string>;

// Exercises the persistent list of published galleries: the JSON it writes, the order its edits
// leave, the changes it hands to the mirror callback, and the lookups that tell which photos are
// online. Fixture tests work on a list file in a temporary directory and record mirror calls in a
// vector; the lookup tests use a store with no file. The usual path is to edit the store, drain
// the main queue, then compare the list in memory, the recorded changes and the file, often
// through a second store opened on the same path. Draining comes before checks of the file or the
// mirror calls.
PublishedGalleryEntry gallery(const std::string& id, PublishedGalleryKind kind = PublishedGalleryKind::publicWeb) {
    PublishedGalleryEntry entry;
    entry.id = id;
    entry.title = "Gallery " + id;
    entry.createdAt = *platform::parseISO8601("2024-05-01T09:03:04Z");
    entry.link = "https://galleries.test/gallery/?g=" + id;
    entry.kind = kind;
    return entry;
}

// Paths and asset IDs pair up by index, and an empty asset ID stands for a photo that has none.
// Names come from the paths, so "/p/a.jpg" gives "a.jpg". Names and count are taken before the
// paths are moved into the entry.
PublishedGalleryEntry withPhotos(PublishedGalleryEntry entry, Names paths, Names assetIDs) {
    Names names;
    for (const auto& p : paths) names.push_back(fs::path(p).filename().string());
    entry.photoCount = static_cast<std::int64_t>(paths.size());
    entry.photoRecordNames = Names(paths.size(), "photo");
    entry.sourcePaths = std::move(paths);
    entry.sourceAssetIDs = std::move(assetIDs);
    entry.sourceNames = std::move(names);
    return entry;
}

// One gallery as the list file holds it.
std::string objectText(const PublishedGalleryEntry& entry) {
    // The date is replaced by ISO 8601 text, the form the list file uses, so that a hand-built
    // file loads like a written one.
    Value value = entry.toJSONValue();
    (*value.asMap())["createdAt"] = platform::formatISO8601(entry.createdAt);
    return platform::toJSON(value, {false, true, false});
}

Names storeIDs(const std::vector<PublishedGalleryEntry>& entries) {
    Names out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

// The file's identity: an atomic write puts a new file in place, so an unchanged identity
// means nothing was written.
ino_t inodeOf(const fs::path& file) {
    struct stat info {};
    // A missing file gives 0, so comparing identities proves something only if the file existed
    // before. Compare across a single write: the new file then exists beside the old one until the
    // rename, and the two numbers must differ.
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

class PublishedGalleryStoreTest : public ::testing::Test {
protected:
    fs::path file() const { return dir / "Plumbrook" / Store::fileName; }

    // A store over the list file, its mirror calls recorded.
    std::unique_ptr<Store> open() {
        // Creating a directory that exists is no error, so a test may open the same path several
        // times.
        fs::create_directories(file().parent_path());
        auto store = std::make_unique<Store>(file());
        // Set after construction, so loading the file cannot be recorded as a change. The callback
        // writes into the fixture, which outlives the stores local to a test.
        store->cloudMirror = [this](const Change& change) { changes.push_back(change); };
        return store;
    }
    // A store saved with these galleries, reopened, with no mirror calls recorded.
    std::unique_ptr<Store> openWith(const std::vector<PublishedGalleryEntry>& entries) {
        {
            auto store = open();
            // Upsert puts each entry in front, so the walk goes from the back: for {A, B, C} it
            // saves C, B, A and the list reads A, B, C.
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) store->upsert(*it);
            // Queued work runs while this store still exists, and before the clear below, so no
            // setup change turns up later in a test.
            platform::MainQueue::drain();
        }
        changes.clear();
        return open();
    }
    static void settle() { platform::MainQueue::drain(); }

    test::TempDir dir;
    std::vector<Change> changes;
};

TEST_F(PublishedGalleryStoreTest, WritesTheGoldenFile) {
    auto store = open();
    // The second photo has no asset ID. Its empty string must reach the file, or the ID list would
    // no longer line up with paths and names.
    PublishedGalleryEntry full = withPhotos(gallery("G2"), {"/p/a.jpg", "/p/b.jpg"}, {"A1", ""});
    full.sizeOption = PublishSizeOption::fullRes;
    full.zoneName = "VTGallery-G2";
    full.linkAccess = PublishLinkAccess::invitedOnly;
    // Fractions of a second do not reach the file.
    full.createdAt += std::chrono::milliseconds(750);
    // Saved first and therefore expected second in the file. Both entries carry the same second,
    // so the date does not decide the order.
    store->upsert(gallery("G1", PublishedGalleryKind::webLink));
    store->upsert(full);
    settle();
    // The whole text is compared, so key order, escaped slashes and indentation are part of the
    // format. Fields without a value are left out, as G1 has no linkAccess, zoneName or source
    // lists, while its empty photoRecordNames is written as [].
    EXPECT_EQ(test::readFile(file()), R"([
  {
    "createdAt" : "2024-05-01T09:03:04Z",
    "id" : "G2",
    "kind" : "publicWeb",
    "link" : "https:\/\/galleries.test\/gallery\/?g=G2",
    "linkAccess" : "invitedOnly",
    "photoCount" : 2,
    "photoRecordNames" : [
      "photo",
      "photo"
    ],
    "sizeOption" : "fullRes",
    "sourceAssetIDs" : [
      "A1",
      ""
    ],
    "sourceNames" : [
      "a.jpg",
      "b.jpg"
    ],
    "sourcePaths" : [
      "\/p\/a.jpg",
      "\/p\/b.jpg"
    ],
    "title" : "Gallery G2",
    "zoneName" : "VTGallery-G2"
  },
  {
    "createdAt" : "2024-05-01T09:03:04Z",
    "id" : "G1",
    "kind" : "webLink",
    "link" : "https:\/\/galleries.test\/gallery\/?g=G1",
    "photoCount" : 0,
    "photoRecordNames" : [],
    "sizeOption" : "web",
    "title" : "Gallery G1"
  }
])");
    // What was written reads back as the same list (the date to the second).
    auto reopened = open();
    // The entry in hand is still 750 ms ahead of what the file kept, so it goes back to the whole
    // second before the comparison.
    full.createdAt = gallery("G2").createdAt;
    EXPECT_EQ(reopened->entries.get(), (std::vector<PublishedGalleryEntry>{full, gallery("G1", PublishedGalleryKind::webLink)}));
}

TEST_F(PublishedGalleryStoreTest, UpsertPutsTheGalleryFirstAndHandsItToTheMirror) {
    auto store = openWith({gallery("A"), gallery("B"), gallery("C")});
    PublishedGalleryEntry changed = gallery("C");
    changed.title = "Renamed";
    int notifications = 0;
    auto subscription = store->entries.subscribe([&](const auto&) { ++notifications; });
    store->upsert(changed);
    settle();
    EXPECT_EQ(storeIDs(store->entries.get()), (Names{"C", "A", "B"}));
    EXPECT_EQ(store->entries->front().title, "Renamed");
    // One in total: subscribing does not call back by itself, and taking C from the end and
    // putting it in front arrives as a single change.
    EXPECT_EQ(notifications, 1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, Change::Kind::upserted);
    EXPECT_EQ(changes[0].entry, changed);
    // A second store reads the file, which shows that the new order was saved and not just held in
    // memory.
    EXPECT_EQ(storeIDs(open()->entries.get()), (Names{"C", "A", "B"}));

    // The same entry again is still written and mirrored.
    const ino_t before = inodeOf(file());
    // Unlike merge, upsert does not compare with the entry already listed, so saving an equal one
    // again sends it to the mirror once more.
    store->upsert(changed);
    settle();
    EXPECT_NE(inodeOf(file()), before);
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(PublishedGalleryStoreTest, ChangesThatFindNothingWriteAndMirrorNothing) {
    auto store = openWith({gallery("A"), gallery("B")});
    const ino_t before = inodeOf(file());
    store->remove("missing", Store::RemovalReason::unpublishedFromList);
    // Replace does not insert: an id that is not listed leaves the list alone.
    store->replace(gallery("missing"));
    store->removeIDs({});
    store->removeIDs({"x", "y"});
    // Both entries equal the listed ones, so the merge has no effect and must not rewrite the
    // file.
    store->merge({gallery("A"), gallery("B")});
    settle();
    EXPECT_EQ(inodeOf(file()), before);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(storeIDs(store->entries.get()), (Names{"A", "B"}));
}

TEST_F(PublishedGalleryStoreTest, RemoveTakesEveryEntryOfTheIdOnce) {
    // Two entries under one id, as an older file may hold them.
    test::writeFile(file(), "[" + objectText(gallery("A")) + "," + objectText(gallery("B")) + "," +
                                objectText(gallery("A")) + "]");
    auto store = open();
    ASSERT_EQ(storeIDs(store->entries.get()), (Names{"A", "B", "A"}));
    // Both entries named A go in one call, and the mirror hears of one removal, since it works by
    // id and not by entry.
    store->remove("A", Store::RemovalReason::forgottenLocally);
    settle();
    EXPECT_EQ(storeIDs(store->entries.get()), (Names{"B"}));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, Change::Kind::removed);
    EXPECT_EQ(changes[0].id, "A");
    EXPECT_EQ(changes[0].reason, Store::RemovalReason::forgottenLocally);
    EXPECT_EQ(storeIDs(open()->entries.get()), (Names{"B"}));
}

TEST_F(PublishedGalleryStoreTest, ReplaceKeepsThePlace) {
    auto store = openWith({gallery("A"), gallery("B")});
    PublishedGalleryEntry access = gallery("B");
    access.linkAccess = PublishLinkAccess::anyoneWithLink;
    // Replace edits in place, where upsert would have moved B to the front. It still reports to
    // the mirror.
    store->replace(access);
    settle();
    EXPECT_EQ(storeIDs(store->entries.get()), (Names{"A", "B"}));
    EXPECT_EQ(store->entries.get()[1], access);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].entry, access);
}

TEST_F(PublishedGalleryStoreTest, MergeAddsNewGalleriesOnTopAndNeverMirrors) {
    auto store = openWith({gallery("old")});
    PublishedGalleryEntry updated = gallery("old");
    updated.title = "Renamed elsewhere";
    // New galleries go on top in the order given, and a known one is updated where it stands: the
    // list becomes A, B, old. Removing A then leaves B, old.
    store->merge({gallery("A"), gallery("B"), updated});
    store->removeIDs({"A"});
    settle();
    EXPECT_EQ(storeIDs(store->entries.get()), (Names{"B", "old"}));
    EXPECT_EQ(store->entries.get()[1].title, "Renamed elsewhere");
    // Merge and removeIDs carry news that came from the cloud. Reporting it to the mirror would
    // send it straight back.
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(storeIDs(open()->entries.get()), (Names{"B", "old"}));
}

TEST_F(PublishedGalleryStoreTest, MergeKeepsTheLocalListsWhereTheIncomingOnesAreEmpty) {
    const PublishedGalleryEntry local = withPhotos(gallery("A"), {"/p/a.jpg"}, {"A1"});
    auto store = openWith({local});
    PublishedGalleryEntry incoming = gallery("A");
    // Equal to the local count, so the photo lists are what sets the two entries apart.
    incoming.photoCount = 1;
    incoming.sourceAssetIDs = Names{};  // empty: the local list stays
    const ino_t before = inodeOf(file());
    // Unset lists and an empty one are treated alike: the local values stay. The result equals the
    // old entry, so nothing is written either.
    store->merge({incoming});
    settle();
    EXPECT_EQ(store->entries.get(), (std::vector<PublishedGalleryEntry>{local}));
    EXPECT_EQ(inodeOf(file()), before);
}

TEST_F(PublishedGalleryStoreTest, AFileThatIsNoListIsSetAsideAndTheStoreStartsEmpty) {
    // Three kinds of unreadable content: valid JSON that is not an array, an array cut off in the
    // middle, and an empty file.
    for (const std::string& text : {std::string("{\"id\":\"A\"}"), std::string("[{\"id\": "), std::string("")}) {
        // An earlier set-aside file is already there. It must be replaced, not block the move.
        test::writeFile(fs::path(file().string() + ".bad"), "older");
        test::writeFile(file(), text);
        // Capture starts before the store is opened, because the message is printed while the file
        // is being loaded.
        testing::internal::CaptureStdout();
        auto store = open();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(store->entries->empty()) << text;
        EXPECT_FALSE(fs::exists(file())) << text;
        EXPECT_EQ(test::readFile(fs::path(file().string() + ".bad")), text);
        // Searching backwards from position 0 tests for a prefix. The reason between the brackets
        // differs from text to text and is not compared.
        EXPECT_EQ(out.rfind("[PublishedGalleryStore] published-galleries.json cannot be read (", 0), 0u) << out;
        EXPECT_NE(out.find("); set aside as .bad\n"), std::string::npos) << out;
        // Once the old file is out of the way, the store saves to the same path as usual.
        store->upsert(gallery("A"));
        settle();
        EXPECT_EQ(storeIDs(open()->entries.get()), (Names{"A"}));
        fs::remove(file());
    }
}

TEST_F(PublishedGalleryStoreTest, OneEntryThisVersionCannotReadIsKeptInItsPlace) {
    // The kind "gallery2" is not one this code knows, which makes the entry unreadable while the
    // JSON around it is fine.
    const std::string newer = R"({"createdAt":"2026-01-01T00:00:00Z","id":"N","kind":"gallery2","link":"https://x.test/n","title":"New"})";
    test::writeFile(file(), "[" + objectText(gallery("A")) + "," + newer + "," +
                                R"({"createdAt":"2024-05-01T09:03:04.250Z","id":"F","link":"https://x.test/f","title":"Fraction"})" + "]");
    testing::internal::CaptureStdout();
    auto store = open();
    // One unreadable entry does not condemn the file: no message, no set-aside copy, and its
    // readable neighbours A and F are listed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(storeIDs(store->entries.get()), (Names{"A", "F"}));
    // The file held 04.250 seconds; the fraction is dropped on reading.
    EXPECT_EQ(store->entries.get()[1].createdAt, *platform::parseISO8601("2024-05-01T09:03:04Z"));
    EXPECT_FALSE(fs::exists(file().string() + ".bad"));

    // Rewritten after a change, the unreadable entry stands where it stood, unchanged.
    store->replace(gallery("F"));
    settle();
    const auto reread = platform::parseJSON(test::readFile(file()));
    ASSERT_TRUE(reread && reread->asArray() && reread->asArray()->size() == 3u);
    // Parsed values are compared, since rewriting may change spacing and escapes but not content.
    // Index 1 is its old place between A and F.
    EXPECT_EQ((*reread->asArray())[1], *platform::parseJSON(newer));

    // Its id still names it: a merge leaves it alone, a removal takes it.
    store->merge({gallery("N")});
    // N stays hidden from the list, yet its id counts as taken; adding the merged entry would put
    // two entries under one id into the file.
    EXPECT_EQ(storeIDs(store->entries.get()), (Names{"A", "F"}));
    store->remove("N", Store::RemovalReason::unpublishedFromList);
    settle();
    // The replace and the removal are mirrored, the merge is not.
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(platform::parseJSON(test::readFile(file()))->asArray()->size(), 2u);
}

TEST_F(PublishedGalleryStoreTest, WithoutAFileTheListLivesInMemory) {
    // With no path there is nothing to load or save, but edits and lookups work as they do with a
    // file.
    Store store(std::nullopt);
    store.upsert(gallery("A"));
    settle();
    EXPECT_EQ(storeIDs(store.entries.get()), (Names{"A"}));
    EXPECT_FALSE(store.fileURL());
}

TEST(PublishedGalleryStoreRemovalReason, RawValues) {
    using R = Store::RemovalReason;
    // Each text is checked in both directions, so a reworded reason or a swapped pair fails here.
    // The removal text also appears in the mirror's log line.
    const std::pair<R, const char*> cases[] = {{R::unpublishedFromList, "Unpublish dal pannello"},
                                               {R::unpublishedByToggle, "\u2318J"},
                                               {R::forgottenLocally, "tolta solo dall'elenco"},
                                               {R::republishedAsShare, "rifatta come share iCloud"}};
    for (const auto& [reason, text] : cases) {
        EXPECT_STREQ(Store::rawValue(reason), text);
        EXPECT_EQ(Store::removalReasonFromRawValue(text), reason);
    }
    // Unknown text gives no value rather than a default reason.
    EXPECT_EQ(Store::removalReasonFromRawValue("other"), std::nullopt);
}

TEST(PublishedGalleryStoreLookups, OnlyPublicWebGalleriesCount) {
    Store store(std::nullopt);
    // Both galleries hold the very photo asked for, with equal path and asset ID, so the kind
    // alone can keep them out of the answers.
    store.upsert(withPhotos(gallery("share", PublishedGalleryKind::iCloudShare), {"/p/a.jpg"}, {"A1"}));
    store.upsert(withPhotos(gallery("legacy", PublishedGalleryKind::webLink), {"/p/a.jpg"}, {"A1"}));
    const Store::PhotoIdentity photo{"/p/a.jpg", "A1", "a.jpg"};
    EXPECT_TRUE(store.webPublishedPhotos().isEmpty());
    EXPECT_TRUE(store.webGalleriesContainingAny({photo}).empty());
    EXPECT_FALSE(store.webGalleryContainingAll({photo}));
    EXPECT_FALSE(store.singlePhotoWebLink(photo));
}

TEST(PublishedGalleryStoreLookups, PhotosBelongByPathAssetIDOrNameWithoutAssetID) {
    Store store(std::nullopt);
    // Listed newest first: "pair" stands before "single".
    store.upsert(withPhotos(gallery("single"), {"/p/solo.jpg"}, {""}));
    // Photo a has the ID A1 and b has none, which gives one gallery both kinds of match: a by path
    // or ID, b by path or name.
    store.upsert(withPhotos(gallery("pair"), {"/p/a.jpg", "/p/b.jpg"}, {"A1", ""}));
    using P = Store::PhotoIdentity;
    const P byPath{"/p/a.jpg", std::nullopt, "x.jpg"};
    const P byAsset{"/elsewhere/z.jpg", "A1", "z.jpg"};
    const P byName{"/elsewhere/b.jpg", std::nullopt, "b.jpg"};  // b had no asset ID
    const P sameNameWithAsset{"/elsewhere/b.jpg", "B9", "b.jpg"};  // another photo: it has an ID
    const P sameNameAsAssetPhoto{"/elsewhere/a.jpg", std::nullopt, "a.jpg"};  // a had one
    const P solo{"/moved/solo.jpg", std::nullopt, "solo.jpg"};

    EXPECT_EQ(storeIDs(store.webGalleriesContainingAny({byPath})), (Names{"pair"}));
    EXPECT_EQ(storeIDs(store.webGalleriesContainingAny({byAsset})), (Names{"pair"}));
    EXPECT_EQ(storeIDs(store.webGalleriesContainingAny({byName})), (Names{"pair"}));
    // A name counts only when neither side has an asset ID. Here the photo asked for has B9, so it
    // is taken for a different one.
    EXPECT_TRUE(store.webGalleriesContainingAny({sameNameWithAsset}).empty());
    EXPECT_TRUE(store.webGalleriesContainingAny({sameNameAsAssetPhoto}).empty());
    // Answers follow the list, not the question: solo is asked first, but "pair" stands first in
    // the list.
    EXPECT_EQ(storeIDs(store.webGalleriesContainingAny({solo, byPath})), (Names{"pair", "single"}));
    EXPECT_TRUE(store.webGalleriesContainingAny({}).empty());

    // The photos may match in different ways, one by path and one by name, as long as a single
    // gallery holds them all.
    EXPECT_EQ(store.webGalleryContainingAll({byPath, byName})->id, "pair");
    EXPECT_FALSE(store.webGalleryContainingAll({byPath, sameNameWithAsset}));
    // Both photos are online, but in two galleries, so no single one contains them.
    EXPECT_FALSE(store.webGalleryContainingAll({byPath, solo}));
    // No photos means no gallery, though "contains all of nothing" would hold for each of them.
    EXPECT_FALSE(store.webGalleryContainingAll({}));

    EXPECT_EQ(store.singlePhotoWebLink(solo), "https://galleries.test/gallery/?g=single");
    // An unpublished photo that only shares the name is not online.
    EXPECT_FALSE(store.singlePhotoWebLink(P{"/moved/solo.jpg", "S1", "solo.jpg"}));
    EXPECT_FALSE(store.singlePhotoWebLink(byPath));  // its gallery holds two photos

    const auto all = store.webPublishedPhotos();
    // The sets join both galleries. The name a.jpg is missing because that photo has an asset ID,
    // and the empty IDs of the others do not enter assetIDs.
    EXPECT_EQ(all.paths, (std::set<std::string>{"/p/a.jpg", "/p/b.jpg", "/p/solo.jpg"}));
    EXPECT_EQ(all.assetIDs, (std::set<std::string>{"A1"}));
    EXPECT_EQ(all.namesWithoutAssetID, (std::set<std::string>{"b.jpg", "solo.jpg"}));
}

}  // namespace
}  // namespace vt
