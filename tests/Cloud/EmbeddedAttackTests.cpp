// SPDX-License-Identifier: GPL-3.0-or-later
// A second user of one account folder, with a back end of his own opened on it, tries to
// read or change what the first user did not give him. Every attempt must be refused and
// leave the store as it was.
#include "BackendServers.h"

#include "Cloud/Embedded/ChangeSignal.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "GalleryServer/EmbeddedGalleryStore.h"
#include "GalleryServer/GalleryRequestHandler.h"
#include "Platform/Foundation/SHA256.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>

// A namespace of its own: the folder's test files are compiled as one unit.
namespace vt::cloud::test::attack {
namespace {

namespace fs = std::filesystem;
using Permission = ShareParticipant::Permission;

// Opens back ends for two users on one account folder and checks what the second can reach. The
// fixture gives alice a private zone, a zone shared with bob read-only and a public gallery with a
// photo; a table of attempts then runs against that one store, with a text snapshot compared after
// each. Further tests cover who may list a blob's hash, what the gallery server gives out when
// rows are forged directly in SQLite, whose change signal moves, and the file modes. The checking
// helpers return nothing when the store behaved and a short description otherwise, so a failure
// prints its own reason.
constexpr auto publicDB = DatabaseScope::publicScope;
constexpr auto sharedDB = DatabaseScope::sharedScope;
// The gallery server finds galleries and photos by UUID record names.
const std::string galleryName = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const std::string photoName = "0E984725-C51C-4BF4-9960-E1C80E27ABA0";
const std::string claimName = "2C1B7C1E-5F2A-4C55-9A49-9B3E4B8E1D11";
const std::string intruderName = "9D3E1A40-77B2-4F0C-8C1E-3A5B6C7D8E9F";
const std::string privateBytes = "alice's private original";
const std::string publicBytes = "alice's published image";

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    // The mask 07777 keeps the permission bits with setuid, setgid and sticky and drops the file
    // type; 0 stands for a path that stat cannot read.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// What a refused attempt must leave unchanged: every row that says who owns, reads or
// wrote what, and every blob's content.
std::string snapshot(const fs::path& folder) {
    sqlite3* db = nullptr;
    std::string out;
    // Opened read-only, so that taking the picture cannot itself change the rows being compared.
    if (sqlite3_open_v2((folder / "cloud.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return "unreadable";
    // Each query is ordered, since SQLite promises no row order without it and equal stores must
    // give equal text.
    for (const char* sql : {"SELECT zone, name, type, tag, fields, creator, modifier FROM records ORDER BY zone, name",
                            "SELECT zone, name, hash FROM record_assets ORDER BY zone, name, hash",
                            "SELECT zone, user, permission, acceptance FROM share_participants ORDER BY zone, user",
                            "SELECT zone, tag, fields FROM shares ORDER BY zone",
                            "SELECT record_name, email, phone FROM identities ORDER BY record_name",
                            "SELECT scope, owner, name, seq FROM zones ORDER BY id"}) {
        // SQLite takes a plain function pointer, so the lambda captures nothing and gets the
        // output string through the void pointer. Returning 0 asks for the next row.
        sqlite3_exec(db, sql, [](void* text, int n, char** values, char**) {
            auto& s = *static_cast<std::string*>(text);
            // A null column is written as NULL, so it differs from an empty one: the values a,
            // null and b become a|NULL|b| in the text.
            for (int i = 0; i < n; ++i) s += std::string(values[i] ? values[i] : "NULL") + "|";
            s += "\n";
            return 0;
        }, &out, nullptr);
    }
    sqlite3_close(db);
    std::error_code ec;
    // Blobs are told by file name and content hash, so both a changed content and an added file
    // show. Files directly in a tmp folder are passed over, as they are not yet part of what the
    // store holds.
    for (const auto& entry : fs::recursive_directory_iterator(folder / "assets", ec))
        if (entry.is_regular_file() && entry.path().parent_path().filename() != "tmp")
            out += entry.path().filename().string() + "=" + platform::SHA256::hexHash(contents(entry.path())) + "\n";
    return out;
}

// Public, so that the rows of an attack table reach it.
class EmbeddedAttackTest : public ::testing::Test {
public:
    // The order matters: zones before their records, and the share saved before bob accepts it by
    // its URL. The steps are asserted, because the tests would otherwise fail later for the wrong
    // reason.
    void SetUp() override {
        alice = open("alice");
        bob = open("bob");
        ASSERT_TRUE(alice && bob);
        aliceName = alice->userRecordID()->recordName;
        bobName = bob->userRecordID()->recordName;
        ASSERT_TRUE(alice->saveZones(privateDB, {RecordZone{privateZone}, RecordZone{sharedZone}})[1].result);

        vt::test::writeFile(dir.path() / "original.raw", privateBytes);
        privateHash = platform::SHA256::hexHash(privateBytes);
        Record secret("Photo", RecordID("secret", privateZone));
        secret.set("title", std::string("private"));
        secret.set("image", Asset(dir.path() / "original.raw"));
        Record note("Note", RecordID("note", sharedZone));
        note.set("title", std::string("shared with bob to read"));
        ASSERT_FALSE(save(*alice, privateDB, {secret, note}).error);

        Share share;
        // The share covers the whole zone and not one record, and it names bob by the e-mail
        // address that open() registers for him.
        share.recordID = RecordID(Share::zoneWideShareRecordName, sharedZone);
        ShareParticipant reader;
        reader.userIdentity.emailAddress = "bob@example.com";
        reader.permission = Permission::readOnly;
        share.participants.push_back(reader);
        auto saved = alice->saveShare(share);
        ASSERT_TRUE(saved) << saved.error().text();
        ASSERT_TRUE(bob->acceptShare(saved->url));

        vt::test::writeFile(dir.path() / "published.jpg", publicBytes);
        Record gallery("Gallery", RecordID(galleryName));
        gallery.set("title", std::string("Alps"));
        Record photo("Photo", RecordID(photoName));
        // This reference is what puts the photo in the gallery; the gallery server looks photos up
        // by it in a later test.
        photo.set("gallery", Reference{RecordID(galleryName), Reference::Action::deleteSelf});
        photo.set("image", Asset(dir.path() / "published.jpg"));
        ASSERT_FALSE(save(*alice, publicDB, {gallery, photo}).error);
    }

    std::shared_ptr<embedded::EmbeddedBackend> open(const std::string& user) {
        embedded::EmbeddedBackend::Options options{folder(), user, nullptr};
        // Lines from both users' back ends are gathered in one string, which the last test
        // searches for corrected modes.
        options.log = [this](const std::string& line) { logged += line + "\n"; };
        // The phone number ends in the length of the name: alice gets +1 555 015 and bob +1 555
        // 013, so the two differ.
        auto backend = embedded::EmbeddedBackend::open(options, {user + "@example.com", user + " Tester", "+1 555 01" + std::to_string(user.size())});
        EXPECT_TRUE(backend) << (backend ? "" : backend.error().text());
        return backend ? *backend : nullptr;
    }
    static ModifyResult save(CloudBackend& backend, DatabaseScope scope, std::vector<Record> records) {
        ModifyRequest request;
        request.recordsToSave = std::move(records);
        return backend.modifyRecords(scope, request);
    }
    // What came of a save or delete that must fail with `code`: nothing when it did.
    static std::optional<std::string> refusedWith(const ModifyResult& result, int code) {
        // Filled from the first save or delete result; the branches that leave it empty return at
        // once, so it is set when it is read below.
        std::optional<CloudError> error;
        // Save results are looked at before delete results, and just the first of them, so an
        // attempt should carry a single change.
        if (!result.saveResults.empty()) {
            if (result.saveResults[0].result) return "saved";
            error = result.saveResults[0].result.error();
        } else if (!result.deleteResults.empty()) {
            if (result.deleteResults[0].result) return "deleted";
            error = result.deleteResults[0].result.error();
        } else {
            return "no answer";
        }
        if (error->code != code) return "failed with " + std::to_string(error->code) + " instead of " + std::to_string(code);
        return std::nullopt;
    }
    // Whether any asset bob can read has alice's private bytes.
    std::optional<std::string> readsPrivateBytes(DatabaseScope scope, const RecordID& id) {
        auto fetched = bob->fetchRecords(scope, {id}, std::nullopt);
        // A failed fetch means nothing was read, which is a good outcome here.
        if (!fetched.at(0).result) return std::nullopt;
        // The bytes are compared and not the hash, so the private blob counts under whatever key
        // it is handed over.
        for (const auto& [key, value] : fetched[0].result->fields())
            if (const auto* a = std::get_if<Asset>(&value); a && contents(a->fileURL()) == privateBytes) return "read alice's blob";
        return std::nullopt;
    }
    std::optional<std::string> listsAliceRecords(const Query& query) {
        auto page = bob->query(publicDB, query, std::nullopt);
        // A refused query lists nothing, so it passes.
        if (!page) return std::nullopt;
        // The creator tells whose record it is: one of alice's on the page is a failure, while
        // bob's own may be listed.
        for (const auto& r : page->records)
            if (r.creatorUserRecordID() && r.creatorUserRecordID()->recordName == aliceName) return "listed " + r.recordID().recordName;
        return std::nullopt;
    }
    fs::path folder() const { return dir.path() / "Development"; }
    // Two readings are compared as text; the tests attach no meaning to the content itself.
    std::string signalOf(const std::string& user) const { return contents(embedded::ChangeSignal::fileFor(folder(), user)); }

    vt::test::TempDir dir;
    std::string logged;
    // Held by pointer, so that a test can close a back end with reset() and open it again on the
    // same folder.
    std::shared_ptr<embedded::EmbeddedBackend> alice, bob;
    std::string aliceName, bobName, privateHash;
    ZoneID privateZone{"Private"};
    ZoneID sharedZone{"Shared"};
};

TEST_F(EmbeddedAttackTest, EveryAttemptOfTheSecondUserIsRefusedAndChangesNothing) {
    struct Attack {
        const char* name;
        // An attempt returns nothing when it was refused as expected, or words for what it
        // achieved. It gets the fixture as an argument, so the lambdas in the table need not
        // capture anything.
        std::function<std::optional<std::string>(EmbeddedAttackTest&)> attempt;
    };
    const std::vector<Attack> attacks{
        {"claims alice's private hash in his own zone and fetches it",
         [](EmbeddedAttackTest& t) -> std::optional<std::string> {
             Record claim("Photo", RecordID("loot"));
             // stored() names a blob by hash and size without any file, so bob claims content
             // whose hash he knows but whose bytes he does not show.
             claim.set("image", Asset::stored(t.privateHash, privateBytes.size()));
             // Both halves count: the save has to fail with the expected code, and a fetch
             // afterwards must not give the bytes.
             if (auto r = refusedWith(save(*t.bob, privateDB, {claim}), 16)) return r;
             return t.readsPrivateBytes(privateDB, RecordID("loot"));
         }},
        {"claims alice's private hash in a public record",
         [](EmbeddedAttackTest& t) -> std::optional<std::string> {
             Record claim("Photo", RecordID(claimName));
             claim.set("image", Asset::stored(t.privateHash, privateBytes.size()));
             if (auto r = refusedWith(save(*t.bob, publicDB, {claim}), 16)) return r;
             return t.readsPrivateBytes(publicDB, RecordID(claimName));
         }},
        {"writes into the zone alice shared read-only",
         [](EmbeddedAttackTest& t) {
             // The second argument names the zone's owner; without it the name would mean a zone
             // of bob's own.
             Record note("Note", RecordID("note", ZoneID("Shared", t.aliceName)));
             note.set("title", std::string("defaced"));
             ModifyRequest request;
             request.recordsToSave = {note};
             // allKeys asks for the write whatever the stored tag is, so the refusal rests on
             // permission and not on a missing change tag.
             request.savePolicy = SavePolicy::allKeys;
             return refusedWith(t.bob->modifyRecords(sharedDB, request), 10);
         }},
        {"deletes from the zone alice shared read-only",
         [](EmbeddedAttackTest& t) {
             ModifyRequest request;
             request.recordIDsToDelete = {RecordID("note", ZoneID("Shared", t.aliceName))};
             return refusedWith(t.bob->modifyRecords(sharedDB, request), 10);
         }},
        {"reads alice's private zone",
         [](EmbeddedAttackTest& t) -> std::optional<std::string> {
             // This zone was not shared with bob. A record fetch and the list of changes are two
             // ways to its content, so each is tried.
             const ZoneID theirs("Private", t.aliceName);
             if (t.bob->fetchRecords(sharedDB, {RecordID("secret", theirs)}, std::nullopt).at(0).result) return "fetched";
             if (t.bob->fetchZoneChanges(sharedDB, theirs, std::nullopt)) return "listed its changes";
             return std::nullopt;
         }},
        {"adds a photo to alice's public gallery",
         [](EmbeddedAttackTest& t) {
             Record photo("Photo", RecordID(intruderName));
             // The record would be bob's own; what has to be refused is its reference to a gallery
             // of alice's.
             photo.set("gallery", Reference{RecordID(galleryName), Reference::Action::deleteSelf});
             return refusedWith(save(*t.bob, publicDB, {photo}), 10);
         }},
        {"changes alice's public gallery",
         [](EmbeddedAttackTest& t) {
             // The name of an existing record with a new title, so this is an overwrite and not a
             // second gallery.
             Record forged("Gallery", RecordID(galleryName));
             forged.set("title", std::string("Mine"));
             ModifyRequest request;
             request.recordsToSave = {forged};
             request.savePolicy = SavePolicy::allKeys;
             return refusedWith(t.bob->modifyRecords(publicDB, request), 10);
         }},
        {"deletes alice's public gallery",
         [](EmbeddedAttackTest& t) {
             ModifyRequest request;
             request.recordIDsToDelete = {RecordID(galleryName)};
             return refusedWith(t.bob->modifyRecords(publicDB, request), 10);
         }},
        {"lists the public galleries",
         [](EmbeddedAttackTest& t) -> std::optional<std::string> {
             // Three queries are tried: sorted by title, filtered by title, and for the other
             // record type. Neither sorting nor filtering may bring out a record of alice's.
             Query all{.recordType = "Gallery", .zoneID = ZoneID(), .equals = std::nullopt, .sortBy = std::string("title"),
                       .desiredKeys = std::nullopt};
             if (auto r = t.listsAliceRecords(all)) return r;
             Query byTitle = all;
             byTitle.equals = std::make_pair(std::string("title"), FieldValue(std::string("Alps")));
             if (auto r = t.listsAliceRecords(byTitle)) return r;
             Query photos = all;
             photos.recordType = "Photo";
             // SetUp gives the photo no title, so the order by title is dropped.
             photos.sortBy.reset();
             return t.listsAliceRecords(photos);
         }},
        {"lists the user directory",
         [](EmbeddedAttackTest& t) -> std::optional<std::string> {
             for (const char* pattern : {"%", "*", "%@example.com", "alice%", "ALICE@EXAMPLE.CO", " alice@example.com"})
                 if (auto found = t.bob->lookUpIdentityByEmail(pattern)) return std::string("e-mail ") + pattern;
             // A hit counts here when it leads to alice, unlike the e-mail patterns above, where
             // finding anybody is already too much.
             for (const char* pattern : {"%", "+1 555 01%", "555"})
                 if (auto found = t.bob->lookUpIdentityByPhoneNumber(pattern);
                     found && found->userRecordID && found->userRecordID->recordName == t.aliceName)
                     return std::string("phone ") + pattern;
             // In SQL LIKE, _ stands for one character and % for a run of them, so _% would match
             // every name that is not empty if the lookup used LIKE.
             for (const char* pattern : {"%", "_%", "*"})
                 if (t.bob->lookUpIdentityByRecordID(RecordID(pattern))) return std::string("record name ") + pattern;
             return std::nullopt;
         }},
    };
    // Taken once: each attempt is measured against the same starting state, so a change made by
    // one attempt also fails those after it.
    const std::string before = snapshot(folder());
    for (const auto& attack : attacks) {
        EXPECT_EQ(attack.attempt(*this), std::nullopt) << attack.name;
        EXPECT_EQ(snapshot(folder()), before) << attack.name;
    }
    // What is given stays given: the exact address finds alice, the shared zone reads.
    EXPECT_TRUE(bob->lookUpIdentityByEmail("alice@example.com"));
    EXPECT_TRUE(bob->fetchRecords(sharedDB, {RecordID("note", ZoneID("Shared", aliceName))}, std::nullopt).at(0).result);
}

// Proof of the bytes is what lets a record list a hash: the uploader, a file of the same
// content, or the zone that already lists it.
TEST_F(EmbeddedAttackTest, AHashIsListedByItsUploaderOrWithTheBytes) {
    Record copy("Photo", RecordID("copy", privateZone));
    copy.set("image", Asset::stored(privateHash, privateBytes.size()));
    EXPECT_FALSE(save(*alice, privateDB, {copy}).error) << "alice uploaded these bytes";

    Record mine("Photo", RecordID("mine"));
    // The size 1 is wrong on purpose; a check further down shows that the store does not take it
    // over.
    mine.set("image", Asset::stored(privateHash, 1));
    vt::test::writeFile(dir.path() / "same.raw", privateBytes);
    // Without the bytes the save fails, even though the record goes into bob's own zone.
    EXPECT_TRUE(save(*bob, privateDB, {mine}).error);
    // The same hash again, this time backed by a file with that content.
    mine.set("image", Asset::uploaded(dir.path() / "same.raw", privateHash, 1));
    auto saved = save(*bob, privateDB, {mine});
    ASSERT_FALSE(saved.error) << "bob holds the same bytes";
    auto fetched = bob->fetchRecords(privateDB, {RecordID("mine")}, std::nullopt);
    ASSERT_TRUE(fetched.at(0).result);
    // The text is 24 bytes long, so 24 is expected and not the 1 the asset was made with.
    EXPECT_EQ(fetched[0].result->get<Asset>("image")->size(), privateBytes.size()) << "the store's size, not the caller's";

    // A store from before the uploaders were kept learns them from its records' writers.
    alice.reset();
    bob.reset();
    // Both back ends are let go by now, so the table can be dropped without one of them still
    // using it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder() / "cloud.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE asset_uploaders", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // Opening has to bring the uploaders back from the existing records, because the save below
    // depends on them.
    alice = open("alice");
    // (in a zone of hers that does not list the hash yet)
    ASSERT_TRUE(alice->saveZones(privateDB, {RecordZone{ZoneID("Other")}})[0].result);
    Record again("Photo", RecordID("again", ZoneID("Other")));
    // No file is given and the zone does not list the hash, so alice's standing as uploader is the
    // ground left for accepting it.
    again.set("image", Asset::stored(privateHash, privateBytes.size()));
    EXPECT_FALSE(save(*alice, privateDB, {again}).error);
}

TEST_F(EmbeddedAttackTest, TheGalleryServerShowsOnlyWhatAPublicRecordListsByItsCreator) {
    // Rows no back end would write today (an older store, or a hand-made one): bob's public
    // record naming alice's private blob without listing it, and bob's photo in her gallery.
    sqlite3* db = nullptr;
    // A direct connection goes around the back end, which would not write such rows.
    ASSERT_EQ(sqlite3_open((folder() / "cloud.sqlite").c_str(), &db), SQLITE_OK);
    // The first statement copies the fields of alice's secret record into a record of bob's in the
    // zone with scope 1, but adds no row to record_assets. The second points that record at
    // alice's gallery.
    const std::string forge =
        "INSERT INTO records (zone, name, type, tag, fields, created, creator, modified, modifier, seq) "
        "SELECT p.id, '" + claimName + "', 'Photo', 't', s.fields, 0, '" + bobName + "', 0, '" + bobName + "', 99 "
        "FROM zones p, records s WHERE p.scope = 1 AND s.name = 'secret';"
        "INSERT INTO record_references (zone, name, field, target) SELECT id, '" + claimName + "', 'gallery', '" + galleryName +
        "' FROM zones WHERE scope = 1;";
    ASSERT_EQ(sqlite3_exec(db, forge.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    auto store = std::make_shared<gallery::EmbeddedGalleryStore>(folder(), dir.path() / "Production");
    gallery::GalleryRequestHandler handler(store, "http://127.0.0.1:8787");
    const std::optional<std::string> development("development");
    // The record's fields name the blob, but no listing backs them, so the asset is reported as
    // not found.
    EXPECT_EQ(handler.asset(claimName, "image", development, "").status, 404);
    // The same blob asked for straight by its hash: knowing the hash must not be enough either.
    auto blob = store->openAsset(Environment::development, privateHash);
    ASSERT_FALSE(blob);
    EXPECT_TRUE(blob.error().is(ErrorCode::unknownItem));

    // Two records refer to the gallery now and one is returned: bob's is left out because the
    // gallery is not his.
    auto photos = store->referencing(Environment::development, "Photo", "gallery", galleryName);
    ASSERT_TRUE(photos);
    ASSERT_EQ(photos->size(), 1u);
    EXPECT_EQ(photos->at(0).recordID().recordName, photoName);
    auto served = handler.asset(photoName, "image", development, "");
    ASSERT_EQ(served.status, 200);
    ASSERT_TRUE(served.asset);
    // A read beyond the end returns what there is: 1000 bytes are asked for and 23 come back.
    EXPECT_EQ(*served.asset->read(0, 1000), publicBytes);
}

TEST_F(EmbeddedAttackTest, AChangeWakesOnlyThoseWhoMayReadIt) {
    // The pair holds alice's signal first and bob's second, and the expected pairs below keep that
    // order.
    auto signals = [&] { return std::make_pair(signalOf(aliceName), signalOf(bobName)); };
    auto last = signals();
    // Each call compares with the reading before it and then moves last forward, so a result
    // covers just the time since the previous call. A second call after one save would give false
    // for both.
    auto changed = [&] {
        auto now = signals();
        std::pair<bool, bool> out{now.first != last.first, now.second != last.second};
        last = now;
        return out;
    };
    Record own("Note", RecordID("own"));
    ASSERT_FALSE(save(*bob, privateDB, {own}).error);
    EXPECT_EQ(changed(), std::make_pair(false, true)) << "bob's own zone";
    Record photo("Photo", RecordID(claimName));
    // Alice is not woken by a public record of bob's, though she uses the same folder.
    ASSERT_FALSE(save(*bob, publicDB, {photo}).error);
    EXPECT_EQ(changed(), std::make_pair(false, true)) << "bob's public record";
    Record note("Note", RecordID("note", sharedZone));
    note.set("title", std::string("new"));
    ModifyRequest request;
    request.recordsToSave = {note};
    request.savePolicy = SavePolicy::allKeys;
    // Alice writes through her private scope, while bob sees the same zone through his shared
    // scope; the save has to reach both signals.
    ASSERT_FALSE(alice->modifyRecords(privateDB, request).error);
    EXPECT_EQ(changed(), std::make_pair(true, true)) << "the zone alice shares with bob";
    Record secret("Note", RecordID("another", privateZone));
    ASSERT_FALSE(save(*alice, privateDB, {secret}).error);
    EXPECT_EQ(changed(), std::make_pair(true, false)) << "alice's private zone";
}

TEST_F(EmbeddedAttackTest, TheAccountFolderIsReadableByItsUserOnly) {
    // Blobs lie in folders named after the first two characters of their hash: one whose hash
    // starts with ab12 is kept under ab.
    const std::string blobFolder = privateHash.substr(0, 2);
    // One table serves both rounds, as made and as opened again. A folder needs the execute bit to
    // be entered, hence 0700 for folders against 0600 for files.
    const std::vector<std::pair<fs::path, mode_t>> expected{
        {folder(), 0700},
        {folder() / "assets", 0700},
        {folder() / "assets" / blobFolder, 0700},
        {folder() / "assets" / blobFolder / privateHash, 0600},
        {folder() / "assets" / "tmp", 0700},
        {folder() / "cloud.sqlite", 0600},
        {folder() / "cloud.sqlite-wal", 0600},
        {folder() / "cloud.sqlite-shm", 0600},
        {folder() / embedded::ChangeSignal::folderName, 0700},
        {embedded::ChangeSignal::fileFor(folder(), aliceName), 0600},
        {embedded::ChangeSignal::fileFor(folder(), bobName), 0600},
    };
    for (const auto& [path, mode] : expected) EXPECT_EQ(modeOf(path), mode) << path << " when made";

    // A store made by an older program: everything readable by all, and an upload left behind.
    // (Bob keeps it open, so its -wal and -shm stay.)
    vt::test::writeFile(folder() / "assets" / "tmp" / "upload-left", "partial");
    // Folders go from 0700 to 0755 and files from 0600 to 0655, so no entry starts the second
    // round with the mode it must end with.
    for (const auto& [path, mode] : expected) ASSERT_EQ(::chmod(path.c_str(), (mode & 0700) | 0055), 0) << path;
    ASSERT_EQ(::chmod((folder() / "assets" / "tmp" / "upload-left").c_str(), 0644), 0);
    // Cleared, so that the lines found below come from the next opening and not from SetUp.
    logged.clear();
    // The new back end is opened before the assignment lets the old one go, so the store is in use
    // the whole time.
    alice = open("alice");
    ASSERT_TRUE(alice);
    for (const auto& [path, mode] : expected) {
        EXPECT_EQ(modeOf(path), mode) << path << " when opened";
        // The path is followed directly by the words, so a line about assets/tmp cannot pass for
        // one about the folder above it.
        EXPECT_NE(logged.find(path.string() + " was mode"), std::string::npos) << path;
    }
    // The upload left behind is checked apart from the table, as it did not exist in the first
    // round.
    EXPECT_EQ(modeOf(folder() / "assets" / "tmp" / "upload-left"), 0600u);
}

}  // namespace
}  // namespace vt::cloud::test::attack
