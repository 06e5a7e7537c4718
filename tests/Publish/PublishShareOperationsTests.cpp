// SPDX-License-Identifier: GPL-3.0-or-later
// Unpublishing, link access, invitations and the move of legacy web galleries to a share,
// on every back end.
#include "BackendServers.h"
#include "PublishServiceTestSupport.h"
#include "support/BufferedLogCapture.h"

#include "Cloud/Values/Asset.h"
#include "Cloud/Values/Reference.h"
#include "Platform/Foundation/UUID.h"
#include "Publish/GalleryRecords.h"
#include "Publish/Service/LegacyPhotoFiles.h"
#include "Publish/Service/RepublishFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace vt {
namespace {

namespace fs = std::filesystem;
using cloud::test::BackendServers;
using test::PublishHarness;
using Fault = cloud::FaultInjectingBackend::Fault;
using Operation = cloud::FaultInjectingBackend::Operation;

using test::anyLineEndsWith;
using test::anyLineContains;

// The service's own errors reach callers as text inside PublishError::underlying, so expectations
// are built from the error itself and do not repeat its wording.
std::string errorOf(const PublishServiceError& error) { return error.errorDescription(); }

// Waits on the main queue for the one completion of an operation.
template <class T>
struct Awaited {
    // Shared with the callback, so a completion that arrives after this object is gone still
    // writes to valid memory.
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();

    // Builds the callback to hand to the service. It captures its own copy of the pointer, not
    // this object, and checks the two promises every operation makes here: the completion runs on
    // the main thread, and it runs once.
    std::function<void(T)> completion() const {
        return [value = value](T result) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            EXPECT_FALSE(value->has_value()) << "completion called twice";
            *value = std::move(result);
        };
    }
    // Pumps the main queue until the completion has stored its result, then drains it once more,
    // so that a second completion already queued would run and trip the check above. If there is
    // still no value the test fails and the caller gets a cancelled error, which is why T has to
    // be constructible from a PublishError.
    T wait() const {
        PublishHarness::pumpUntil([&] { return value->has_value(); });
        platform::MainQueue::drain();
        EXPECT_TRUE(value->has_value());
        return value->value_or(T(PublishError::cancelled()));
    }
};

// Lists the entries directly inside the directory whose names carry the run folder prefix. Tests
// use it both ways: to find the folder while a migration runs and to show that nothing is left
// afterwards.
std::vector<fs::path> runFolders(const fs::path& directory) {
    std::vector<fs::path> found;
    for (const auto& item : fs::directory_iterator(directory))
        if (item.path().filename().string().starts_with(RepublishFolder::namePrefix)) found.push_back(item.path());
    return found;
}

// The stream closes on return, so the file is complete before an asset is made from it.
void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// fails instead of throwing.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fixture for operations on galleries that already exist, run once for each server type. The
// helpers come in three groups: one turns the service's callbacks into blocking calls, one sets up
// a gallery either by a real publish or by writing legacy records straight into the public
// database, and one looks at what the servers hold afterwards.
template <class Server>
class PublishShareOperations : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = server.open("alice");
        ASSERT_TRUE(backend);
        harness = std::make_unique<PublishHarness>(backend);
    }

    PublishHarness& h() { return *harness; }

    // Starts the operation and pumps the main queue until its completion has run, so a test can
    // use it like a blocking call. setLinkAccess and invite work the same way.
    Result<void, PublishError> unpublish(const PublishedGalleryEntry& entry) {
        Awaited<Result<void, PublishError>> done;
        h().service->unpublish(entry, done.completion());
        return done.wait();
    }
    Result<PublishedGalleryEntry, PublishError> setLinkAccess(PublishLinkAccess access, const PublishedGalleryEntry& entry) {
        Awaited<Result<PublishedGalleryEntry, PublishError>> done;
        h().service->setLinkAccess(access, entry, done.completion());
        return done.wait();
    }
    Result<std::string, PublishError> invite(const std::string& address, const PublishedGalleryEntry& entry) {
        Awaited<Result<std::string, PublishError>> done;
        h().service->invite(address, entry, done.completion());
        return done.wait();
    }
    struct Migration {
        // Starts as an error, so a result that was never filled in cannot pass for a success.
        Result<RepublishResult, PublishError> result = PublishError::cancelled();
        std::vector<std::string> progress;
    };
    Migration migrate(const PublishedGalleryEntry& entry) {
        // Held by a shared pointer because the progress callback keeps its own copy, which stays
        // valid even if a text arrives after this method has returned.
        auto progress = std::make_shared<std::vector<std::string>>();
        Awaited<Result<RepublishResult, PublishError>> done;
        h().service->migrateToShare(
            entry,
            [progress](std::string text) {
                EXPECT_TRUE(platform::MainQueue::isMainThread());
                progress->push_back(std::move(text));
            },
            done.completion());
        Migration migration;
        // The wait has to come before progress is copied: the texts arrive on the main queue,
        // which only runs while it is pumped.
        migration.result = done.wait();
        migration.progress = *progress;
        return migration;
    }

    // Publishes one photo. On failure the test is marked failed and an entry with default values
    // comes back, so the caller still runs on.
    PublishedGalleryEntry publishShare(PublishLinkAccess access = PublishLinkAccess::anyoneWithLink) {
        auto outcome = h().publish("Trip", h().photos(1), access);
        EXPECT_TRUE(outcome.result && outcome.result->ok());
        return outcome.result && outcome.result->ok() ? outcome.result->value() : PublishedGalleryEntry();
    }

    // A gallery in the public database as earlier versions published it: a Gallery record
    // named by the entry's id and one Photo record per name (none for the indexes in
    // `missing`), each with an image and a thumbnail file when `withFiles`.
    PublishedGalleryEntry publicGallery(std::size_t count, PublishedGalleryKind kind = PublishedGalleryKind::webLink,
                                        const std::set<std::size_t>& missing = {}, bool withFiles = true) {
        PublishedGalleryEntry entry;
        entry.id = UUID::random().string();
        entry.title = "Old trip";
        entry.kind = kind;
        // A fixed date, so a migration that stamped the current time instead of keeping this one
        // would be noticed.
        entry.createdAt = Date(std::chrono::seconds(1'600'000'000));
        entry.sizeOption = PublishSizeOption::fullRes;
        entry.link = PublishedGalleryEntry::publicWebURL(entry.id);
        entry.photoCount = static_cast<std::int64_t>(count);
        const cloud::RecordID galleryID(entry.id, cloud::ZoneID::defaultZone());
        cloud::Record gallery(GalleryRecords::galleryType, galleryID);
        gallery.set("title", entry.title);
        gallery.set("photoCount", entry.photoCount);
        std::vector<cloud::Record> records{gallery};
        for (std::size_t i = 0; i < count; ++i) {
            // The name is listed even when its record is left out. With a count of 25 and three
            // missing indexes, the entry lists 25 names and the server holds 22 photos.
            entry.photoRecordNames.push_back(UUID::random().string());
            if (missing.count(i)) continue;
            records.push_back(legacyPhoto(entry.photoRecordNames.back(), galleryID, i, withFiles));
        }
        savePublic(records);
        return entry;
    }

    cloud::Record legacyPhoto(const std::string& name, const cloud::RecordID& galleryID, std::size_t i, bool withFiles) {
        cloud::Record photo(GalleryRecords::photoType, cloud::RecordID(name, cloud::ZoneID::defaultZone()));
        // No cascade: the slices of an unpublish are what removes the photos.
        photo.set("gallery", cloud::Reference{galleryID, cloud::Reference::Action::none});
        photo.set("filename", "IMG_" + std::to_string(i) + ".jpg");
        photo.set("width", std::int64_t{300});
        photo.set("height", std::int64_t{200});
        // Photo 1 goes without a size, so the migration test can see where the size comes from
        // then. The others get 1000 plus their index.
        if (i != 1) photo.set("byteSize", std::int64_t{1000 + static_cast<std::int64_t>(i)});
        if (withFiles) {
            // Source files are numbered and not named after the record, because some tests use
            // record names such as "../x", which would lead out of the work folder. The counter
            // also keeps galleries of one test from sharing files.
            const std::string source = std::to_string(nextSource++);
            const fs::path image = h().work.path() / ("source-image-" + source);
            const fs::path thumb = h().work.path() / ("source-thumb-" + source);
            // The content holds the record's name, so a test can tell which photo a file belongs
            // to after it has been copied.
            writeFile(image, "image " + name);
            writeFile(thumb, "thumb " + name);
            photo.set("image", cloud::Asset(image));
            photo.set("thumb", cloud::Asset(thumb));
        }
        return photo;
    }

    void savePublic(const std::vector<cloud::Record>& records) {
        auto database = h().container->publicCloudDatabase();
        // Saves in slices of at most 400 records. A gallery of 1000 photos makes 1001 records with
        // its Gallery record and goes as 400, 400 and 201. publicGallery puts the Gallery record
        // first, so it is on the server no later than the photos that refer to it.
        for (std::size_t start = 0; start < records.size(); start += 400) {
            cloud::ModifyRequest request;
            request.recordsToSave.assign(records.begin() + start, records.begin() + std::min(records.size(), start + 400));
            auto result = database->modifyRecordsBlocking(request);
            // A fatal failure leaves only this method; the calling test goes on, already marked as
            // failed.
            ASSERT_FALSE(result.error) << result.error->text();
        }
    }

    // Fetches one record by name from the default zone. Any error reads as absent, not just a
    // missing record, so a fault still waiting for a fetch would distort the answer.
    bool existsInPublic(const std::string& name) {
        auto results = h().container->publicCloudDatabase()->fetchRecordsBlocking({cloud::RecordID(name, cloud::ZoneID::defaultZone())});
        return !results.empty() && results[0].result.ok();
    }

    std::vector<cloud::Record> recordsOf(const std::string& type, const cloud::ZoneID& zone) {
        cloud::Query query;
        query.recordType = type;
        query.zoneID = zone;
        auto page = h().container->privateCloudDatabase()->queryBlocking(query);
        EXPECT_TRUE(page) << page.error().text();
        return page ? page->records : std::vector<cloud::Record>{};
    }

    // Declared before harness, so the server outlives the harness that uses its backend.
    Server server;
    std::unique_ptr<PublishHarness> harness;
    int nextSource = 0;
};
TYPED_TEST_SUITE(PublishShareOperations, BackendServers);

// MARK: - unpublish

TYPED_TEST(PublishShareOperations, APublicGalleryLosesItsGalleryRecordThenPhotoSlicesOf400) {
    auto& h = this->h();
    // Saved without files, since only the deletion of the records matters and 1000 photos would
    // need 2000 files.
    const PublishedGalleryEntry entry = this->publicGallery(1000, PublishedGalleryKind::publicWeb, {}, false);

    // The second Photo slice fails: the Gallery record and the first 400 photos are gone.
    int modifies = 0;
    // Drops what the recorder noted while the gallery was being saved, so the counts below cover
    // the unpublish alone.
    h.recorder->forget();
    h.recorder->beforeModify = [&](const cloud::ModifyRequest&) {
        // Request 1 deletes the Gallery record, request 2 photos 0 to 399 and request 3 photos 400
        // to 799. The fault is injected just before the third goes out, so that is the one it
        // hits.
        if (++modifies == 3) h.faults->inject(Operation::modifyRecords, Fault{10, "not yours", std::nullopt});
    };
    Result<void, PublishError> result;
    auto lines = test::bufferedLogLines([&] { result = this->unpublish(entry); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), PublishError::underlying("not yours"));
    EXPECT_TRUE(anyLineEndsWith(lines, "⚠️ UNPUBLISH: gallery " + entry.id + " — not yours"));
    EXPECT_EQ(h.recorder->modifies().size(), 3u);  // the third slice was never sent
    EXPECT_FALSE(this->existsInPublic(entry.id));
    // Indexes 399 and 400 are the two sides of the slice boundary: the last photo deleted and the
    // first one kept.
    EXPECT_FALSE(this->existsInPublic(entry.photoRecordNames[399]));
    EXPECT_TRUE(this->existsInPublic(entry.photoRecordNames[400]));
    EXPECT_TRUE(this->existsInPublic(entry.photoRecordNames[999]));

    // Again: what is already gone counts as deleted, the rest follows in order.
    h.recorder->beforeModify = nullptr;
    h.recorder->forget();
    lines = test::bufferedLogLines([&] { result = this->unpublish(entry); });
    ASSERT_TRUE(result.ok()) << result.error().errorDescription();
    std::vector<std::pair<std::size_t, std::size_t>> sent;
    for (const auto& m : h.recorder->modifies()) {
        EXPECT_EQ(m.scope, cloud::DatabaseScope::publicScope);
        sent.emplace_back(m.saves, m.deletes);
    }
    // The retry starts from the beginning and sends the full list again, as pairs of saves and
    // deletions: the Gallery record, then 400, 400 and 200 photos. The first two requests name
    // records that are already gone, and that must not stop the run.
    EXPECT_EQ(sent, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {0, 400}, {0, 400}, {0, 200}}));
    EXPECT_TRUE(anyLineEndsWith(lines, "🗑️ UNPUBLISH: gallery " + entry.id + " unpublished (1000 photos, publicWeb)"));
    EXPECT_FALSE(this->existsInPublic(entry.photoRecordNames[400]));
    EXPECT_FALSE(this->existsInPublic(entry.photoRecordNames[999]));
}

TYPED_TEST(PublishShareOperations, AShareGalleryLosesItsZoneAndAZoneAlreadyGoneIsSuccess) {
    auto& h = this->h();
    PublishedGalleryEntry entry = this->publishShare();
    ASSERT_EQ(h.privateZones().size(), 1u);
    // Without a zone name the zone is found by the gallery's id.
    entry.zoneName.reset();
    Result<void, PublishError> result;
    auto lines = test::bufferedLogLines([&] { result = this->unpublish(entry); });
    ASSERT_TRUE(result.ok()) << result.error().errorDescription();
    EXPECT_TRUE(h.privateZones().empty());
    EXPECT_TRUE(anyLineEndsWith(lines, "🗑️ UNPUBLISH: gallery " + entry.id + " unpublished (1 photos, iCloudShare)"));

    // Deleted before (26), or gone as an item (11): the link is gone all the same.
    EXPECT_TRUE(this->unpublish(entry).ok());
    // The zone no longer exists by now, so the injected code alone decides how the service takes
    // the answer.
    h.faults->inject(Operation::deleteZones, Fault{11, "gone", std::nullopt});
    EXPECT_TRUE(this->unpublish(entry).ok());
    // Anything else is reported.
    h.faults->inject(Operation::deleteZones, Fault{10, "not yours", std::nullopt});
    result = this->unpublish(entry);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), PublishError::underlying("not yours"));
}

// MARK: - link access and invitations

TYPED_TEST(PublishShareOperations, LinkAccessIsSavedEvenWhenUnchangedAndOnlyForShares) {
    // Each pass below must save the share anew, whether or not the access differs from what the
    // server already has.
    auto& h = this->h();
    const PublishedGalleryEntry entry = this->publishShare();
    const cloud::ZoneID zone(*entry.zoneName, cloud::defaultOwnerName);
    auto database = h.container->privateCloudDatabase();
    const std::string firstTag = database->fetchShareBlocking(zone)->changeTag;
    // A cancel meant for publishing (here with nothing running) does not stop these changes.
    h.service->cancel();

    // The share starts as anyoneWithLink, so the passes are a change, a repeat of the same value
    // and a change back. The entry handed in is the first one each time: on the last pass it
    // already says anyoneWithLink while the share on the server does not, so skipping the save on
    // the word of the entry would fail the test.
    for (PublishLinkAccess access : {PublishLinkAccess::invitedOnly, PublishLinkAccess::invitedOnly,
                                     PublishLinkAccess::anyoneWithLink}) {
        const std::string before = database->fetchShareBlocking(zone)->changeTag;
        Result<PublishedGalleryEntry, PublishError> result = PublishError::cancelled();
        auto lines = test::bufferedLogLines([&] { result = this->setLinkAccess(access, entry); });
        ASSERT_TRUE(result.ok()) << result.error().errorDescription();
        // Only linkAccess may differ in the returned entry; the link, the zone and the rest stay
        // as they were.
        PublishedGalleryEntry expected = entry;
        expected.linkAccess = access;
        EXPECT_EQ(result.value(), expected);
        EXPECT_TRUE(anyLineEndsWith(lines, std::string("🔐 SHARE: “Trip” now ") + rawValue(access)));
        auto share = database->fetchShareBlocking(zone);
        EXPECT_NE(share->changeTag, before);  // saved, changed or not
        EXPECT_EQ(share->publicPermission, access == PublishLinkAccess::invitedOnly
                                               ? cloud::ShareParticipant::Permission::none
                                               : cloud::ShareParticipant::Permission::readOnly);
    }
    EXPECT_NE(database->fetchShareBlocking(zone)->changeTag, firstTag);

    // A public gallery has no share: refused before anything is asked of the server.
    PublishedGalleryEntry web = entry;
    web.kind = PublishedGalleryKind::publicWeb;
    // Reset here because the checks above have sent requests of their own.
    h.recorder->requests = 0;
    Result<PublishedGalleryEntry, PublishError> refused = PublishError::cancelled();
    auto lines = test::bufferedLogLines([&] { refused = this->setLinkAccess(PublishLinkAccess::invitedOnly, web); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), PublishError::underlying(errorOf(PublishServiceError::wrongGeneration())));
    EXPECT_EQ(h.recorder->requests.load(), 0);
    EXPECT_TRUE(anyLineEndsWith(lines, "⚠️ SHARE: access change failed for “Trip” — " +
                                           errorOf(PublishServiceError::wrongGeneration())));
}

TYPED_TEST(PublishShareOperations, InvitedPeopleFoundByEmailOrPhoneReadTheGallery) {
    auto& h = this->h();
    // The invitees' accounts are opened before anyone is invited, so the look-ups have somebody to
    // find. Erin's also has a phone number.
    auto bobBackend = this->server.open("bob");
    auto erinBackend = this->server.open("erin", cloud::Environment::development, "+39 333 123 4567");
    auto carolBackend = this->server.open("carol");
    ASSERT_TRUE(bobBackend && erinBackend && carolBackend);
    const PublishedGalleryEntry entry = this->publishShare(PublishLinkAccess::invitedOnly);

    Result<std::string, PublishError> byEmail = PublishError::cancelled();
    auto lines = test::bufferedLogLines([&] { byEmail = this->invite("  bob@example.com\n", entry); });
    // The spaces and the newline around the address are dropped before the look-up; otherwise
    // nobody would match. What comes back is the person's name, not the address.
    ASSERT_TRUE(byEmail.ok()) << byEmail.error().errorDescription();
    EXPECT_EQ(byEmail.value(), "bob Tester");
    EXPECT_TRUE(anyLineEndsWith(lines, "👥 SHARE: “Trip” — invited bob Tester"));
    auto byPhone = this->invite("\t+39 333 123 4567 ", entry);
    ASSERT_TRUE(byPhone.ok()) << byPhone.error().errorDescription();
    EXPECT_EQ(byPhone.value(), "erin Tester");

    auto share = h.container->privateCloudDatabase()->fetchShareBlocking(cloud::ZoneID(*entry.zoneName, cloud::defaultOwnerName));
    ASSERT_TRUE(share);
    EXPECT_EQ(share->publicPermission, cloud::ShareParticipant::Permission::none);
    std::size_t readers = 0;
    for (const auto& p : share->participants) {
        // The owner is listed among the participants too and has to be left out for the count of
        // two to hold.
        if (p.role == cloud::ShareParticipant::Role::owner) continue;
        ++readers;
        EXPECT_EQ(p.permission, cloud::ShareParticipant::Permission::readOnly);
        EXPECT_EQ(p.role, cloud::ShareParticipant::Role::privateUser);
    }
    EXPECT_EQ(readers, 2u);

    // The invitees open the link and read the gallery; someone not invited cannot.
    for (const auto& backend : {bobBackend, erinBackend}) {
        // Each invitee gets a container of their own on their own backend, so access is judged for
        // that account and not for alice.
        auto invitee = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                     cloud::Environment::development, backend);
        auto accepted = invitee->acceptShareBlocking(entry.link);
        ASSERT_TRUE(accepted) << accepted.error().text();
        cloud::Query query;
        query.recordType = "Photo";
        query.zoneID = accepted->zoneID;
        auto page = invitee->sharedCloudDatabase()->queryBlocking(query);
        ASSERT_TRUE(page) << page.error().text();
        EXPECT_EQ(page->records.size(), 1u);
    }
    auto stranger = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                  cloud::Environment::development, carolBackend);
    // Carol has the same link but is not a participant, and the share's public permission is none.
    EXPECT_FALSE(stranger->acceptShareBlocking(entry.link));
}

TYPED_TEST(PublishShareOperations, InvitationsThatCannotBeResolvedNameTheAddress) {
    auto& h = this->h();
    // Bob has to exist although his backend is not used: the failures injected for his address
    // below must not be mistaken for an unknown address.
    ASSERT_TRUE(this->server.open("bob"));
    const PublishedGalleryEntry entry = this->publishShare();
    const auto unknown = [](const std::string& address) {
        return PublishError::underlying(errorOf(PublishServiceError::unknownParticipant(address)));
    };

    // Only spaces: nothing is asked, and the text is reported as typed.
    h.recorder->requests = 0;
    // Trimming leaves nothing to look up, so the error carries the three spaces themselves. The
    // next case differs: there the trimmed address is the one reported.
    auto result = this->invite("   ", entry);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), unknown("   "));
    EXPECT_EQ(h.recorder->requests.load(), 0);

    // Nobody has the address or the number; iCloud wants the person verified (33).
    std::vector<std::string> lines;
    lines = test::bufferedLogLines([&] { result = this->invite(" nobody@example.com ", entry); });
    EXPECT_EQ(result.error(), unknown("nobody@example.com"));
    EXPECT_TRUE(anyLineEndsWith(lines, "⚠️ SHARE: invitation to “Trip” failed — " + errorOf(PublishServiceError::unknownParticipant("nobody@example.com"))));
    EXPECT_EQ(this->invite("+1 555 0199", entry).error(), unknown("+1 555 0199"));
    // Bob can be found, so without this fault the invitation would go through. Code 33 has to end
    // in the same error as an address nobody has.
    h.faults->inject(Operation::lookUpIdentity, Fault{33, "verify first", std::nullopt});
    EXPECT_EQ(this->invite("bob@example.com", entry).error(), unknown("bob@example.com"));
    // Other failures of the look-up come through as they are.
    h.faults->inject(Operation::lookUpIdentity, Fault{10, "directory closed", std::nullopt});
    EXPECT_EQ(this->invite("bob@example.com", entry).error(), PublishError::underlying("directory closed"));

    // A public gallery: the person is looked up first, then the gallery has no share.
    PublishedGalleryEntry web = entry;
    web.kind = PublishedGalleryKind::publicWeb;
    // The two calls together pin the order of the checks. A known person gets the error about the
    // gallery's kind, an unknown one the error about the address, so the look-up comes first.
    // setLinkAccess, by contrast, refuses such a gallery without a request.
    EXPECT_EQ(this->invite("bob@example.com", web).error(),
              PublishError::underlying(errorOf(PublishServiceError::wrongGeneration())));
    EXPECT_EQ(this->invite("nobody@example.com", web).error(), unknown("nobody@example.com"));
}

// MARK: - legacy gallery migration

TYPED_TEST(PublishShareOperations, ALegacyGalleryBecomesAShareAndItsPublicCopyGoes) {
    auto& h = this->h();
    // Three of the 25 listed photos have no record on the server: one near the start, one in the
    // middle and the last. The migration has to pass over them and still succeed with 22.
    const PublishedGalleryEntry legacy = this->publicGallery(25, PublishedGalleryKind::webLink, {2, 11, 24});
    typename TestFixture::Migration migration;
    auto lines = test::bufferedLogLines([&] { migration = this->migrate(legacy); });
    ASSERT_TRUE(migration.result.ok()) << migration.result.error().errorDescription();
    const RepublishResult& result = migration.result.value();
    EXPECT_FALSE(result.legacyStillOnline);

    // Downloads are reported after every 10 names and count all 25 listed, the missing ones
    // included. Uploads are reported after every 5 photos and count only the 22 that were found,
    // so the last step goes from 20 to 22.
    EXPECT_EQ(migration.progress,
              (std::vector<std::string>{"Downloading 10 of 25…", "Downloading 20 of 25…", "Downloading 25 of 25…",
                                        "Uploading 22 photos to the cloud store…", "Uploading 5 of 22…", "Uploading 10 of 22…",
                                        "Uploading 15 of 22…", "Uploading 20 of 22…", "Uploading 22 of 22…",
                                        "Removing the old public copy…"}));
    EXPECT_TRUE(anyLineEndsWith(lines, "♻️ REPUBLISH: “Old trip” (" + legacy.id + ") — 25 photos to take up"));
    EXPECT_TRUE(anyLineEndsWith(lines, "✅ REPUBLISH: “Old trip” is now a cloud store share (22 photos)"));

    const PublishedGalleryEntry& entry = result.entry;
    EXPECT_EQ(entry.kind, PublishedGalleryKind::iCloudShare);
    // The share is a new gallery with an id of its own, from which its zone name is made; the
    // title, the date and the size option are carried over.
    EXPECT_NE(entry.id, legacy.id);
    EXPECT_EQ(entry.zoneName, "VTGallery-" + entry.id);
    EXPECT_EQ(entry.title, "Old trip");
    EXPECT_EQ(entry.createdAt, legacy.createdAt);
    EXPECT_EQ(entry.sizeOption, PublishSizeOption::fullRes);
    EXPECT_EQ(entry.linkAccess, PublishLinkAccess::anyoneWithLink);
    EXPECT_EQ(entry.photoCount, 22);
    EXPECT_EQ(entry.photoRecordNames.size(), 22u);

    const cloud::ZoneID zone(*entry.zoneName, cloud::defaultOwnerName);
    auto galleries = this->recordsOf("Gallery", zone);
    ASSERT_EQ(galleries.size(), 1u);
    EXPECT_EQ(*galleries[0].template get<std::int64_t>("photoCount"), 22);
    EXPECT_EQ(*galleries[0].template get<Date>("publishedAt"), legacy.createdAt);
    EXPECT_TRUE(galleries[0].template get<cloud::Asset>("coverThumb"));
    auto photos = this->recordsOf("Photo", zone);
    ASSERT_EQ(photos.size(), 22u);
    // Sorted first, because the query's order is not relied on and the loop below compares by
    // position.
    std::sort(photos.begin(), photos.end(), [](const cloud::Record& a, const cloud::Record& b) {
        return *a.get<std::int64_t>("sortOrder") < *b.get<std::int64_t>("sortOrder");
    });
    // The names that should have come through, in their old order. The gaps close up: legacy photo
    // 3 becomes number 2, and the sort orders run from 0 to 21.
    std::vector<std::string> survivors;
    for (std::size_t i = 0; i < 25; ++i)
        if (i != 2 && i != 11 && i != 24) survivors.push_back(legacy.photoRecordNames[i]);
    for (std::size_t i = 0; i < photos.size(); ++i) {
        EXPECT_EQ(*photos[i].template get<std::int64_t>("sortOrder"), static_cast<std::int64_t>(i));
        const cloud::Asset* image = photos[i].template get<cloud::Asset>("image");
        ASSERT_TRUE(image);
        // Each source file holds its record's name, so equal content shows that the right image
        // ended up with the right photo.
        EXPECT_EQ(readFile(image->fileURL()), "image " + survivors[i]);
        EXPECT_TRUE(photos[i].template get<cloud::Asset>("thumb"));
        EXPECT_EQ(photos[i].field("image1024"), nullptr);
    }
    // Photo 1 had no byteSize: it carries the size of its downloaded file.
    EXPECT_EQ(*photos[1].template get<std::int64_t>("byteSize"), static_cast<std::int64_t>(("image " + survivors[1]).size()));
    // A recorded size is kept as it is: photo 0 still says 1000, although its test file has only
    // 42 bytes, 6 for "image " and 36 for the UUID.
    EXPECT_EQ(*photos[0].template get<std::int64_t>("byteSize"), 1000);
    EXPECT_EQ(*photos[0].template get<std::string>("filename"), "IMG_0.jpg");

    auto share = h.container->privateCloudDatabase()->fetchShareBlocking(zone);
    ASSERT_TRUE(share);
    EXPECT_EQ(share->url, entry.link);
    EXPECT_EQ(share->title, "Old trip");
    EXPECT_EQ(share->publicPermission, cloud::ShareParticipant::Permission::readOnly);

    // The public copy is gone, the Gallery record as well as the photos, once the share is in
    // place.
    EXPECT_FALSE(this->existsInPublic(legacy.id));
    EXPECT_FALSE(this->existsInPublic(survivors[0]));
    EXPECT_TRUE(runFolders(h.temporary).empty());
    EXPECT_FALSE(h.service->isPublishing());
}

TYPED_TEST(PublishShareOperations, AFailedWithdrawalKeepsBothCopiesAndALimitHalvesTheSlices) {
    auto& h = this->h();
    const PublishedGalleryEntry legacy = this->publicGallery(7);
    bool halved = false;
    h.recorder->beforeModify = [&](const cloud::ModifyRequest& request) {
        // Hits only the first Photo save of five, once. Without the flag, a service that sent five
        // again would be refused each time.
        if (!halved && request.recordsToSave.size() == 5 && request.recordsToSave[0].recordType() == "Photo") {
            halved = true;
            h.faults->inject(Operation::modifyRecords, Fault{27, "too large", std::nullopt});
        }
        // In this migration deletions belong to the withdrawal of the public copy, so every
        // attempt to take it down fails while the saves are left alone.
        if (!request.recordIDsToDelete.empty())
            h.faults->inject(Operation::modifyRecords, Fault{10, "still yours", std::nullopt});
    };
    typename TestFixture::Migration migration;
    auto lines = test::bufferedLogLines([&] { migration = this->migrate(legacy); });
    ASSERT_TRUE(migration.result.ok()) << migration.result.error().errorDescription();
    // Seven photos start with a slice of 5, which is refused as too large. Half of 5 is 2 in whole
    // numbers, and the seven then go as 2, 2, 2 and 1; the size does not grow back.
    EXPECT_EQ(h.recorder->saveSizes("Photo"), (std::vector<std::size_t>{5, 2, 2, 2, 1}));
    EXPECT_EQ(migration.result.value().entry.photoCount, 7);
    // The migration counts as a success because the share stands. The reason the old copy is still
    // online travels in this optional, which is empty when the withdrawal worked.
    EXPECT_EQ(migration.result.value().legacyStillOnline, "still yours");
    EXPECT_TRUE(anyLineEndsWith(lines, "⚠️ REPUBLISH: the public copy of “Old trip” was not taken down — still yours"));
    EXPECT_TRUE(this->existsInPublic(legacy.id));
    EXPECT_EQ(h.privateZones().size(), 1u);
    EXPECT_TRUE(runFolders(h.temporary).empty());

    // A cancel that arrives while the public copy is withdrawn: the share stands all the same.
    const PublishedGalleryEntry second = this->publicGallery(2);
    // Replaces the hook that made deletions fail, so this time the cancel is the only thing in the
    // way.
    h.recorder->beforeModify = [&h](const cloud::ModifyRequest& request) {
        if (!request.recordIDsToDelete.empty()) h.service->cancel();
    };
    migration = this->migrate(second);
    ASSERT_TRUE(migration.result.ok()) << migration.result.error().errorDescription();
    EXPECT_EQ(migration.result.value().legacyStillOnline, PublishError::cancelled().errorDescription());
    EXPECT_TRUE(this->existsInPublic(second.id));
    // One zone from each of the two migrations: neither the failed withdrawal nor the cancel
    // rolled a share back.
    EXPECT_EQ(h.privateZones().size(), 2u);
    EXPECT_FALSE(h.service->isPublishing());
}

TYPED_TEST(PublishShareOperations, AMigrationThatFailsAfterItsZoneTakesTheZoneBackAndLeavesThePublicCopy) {
    auto& h = this->h();
    const PublishedGalleryEntry legacy = this->publicGallery(3);

    // The share is saved after the zone has been made, so this failure leaves a zone that has to
    // be taken back.
    h.recorder->shareError = cloud::CloudError(cloud::ErrorCode::permissionFailure, "no sharing");
    auto migration = this->migrate(legacy);
    ASSERT_FALSE(migration.result.ok());
    EXPECT_EQ(migration.result.error(), PublishError::underlying("no sharing"));
    EXPECT_TRUE(h.privateZones().empty());
    EXPECT_TRUE(this->existsInPublic(legacy.id));
    // Cleared so that the next run can end only through the cancel.
    h.recorder->shareError.reset();

    // A cancel during the upload: the same, reported as cancelled.
    h.recorder->beforeModify = [&h](const cloud::ModifyRequest& request) {
        if (!request.recordsToSave.empty() && request.recordsToSave[0].recordType() == "Photo") h.service->cancel();
    };
    // Runs on the same legacy gallery again, which works only because the first failure left its
    // public records untouched.
    migration = this->migrate(legacy);
    ASSERT_FALSE(migration.result.ok());
    EXPECT_EQ(migration.result.error(), PublishError::cancelled());
    EXPECT_TRUE(h.privateZones().empty());
    EXPECT_TRUE(this->existsInPublic(legacy.photoRecordNames[0]));
    EXPECT_TRUE(runFolders(h.temporary).empty());
    EXPECT_FALSE(h.service->isPublishing());
}

TYPED_TEST(PublishShareOperations, MigrationsThatCannotStartChangeNothing) {
    auto& h = this->h();
    // Not a legacy gallery: refused before anything is read.
    PublishedGalleryEntry share = this->publishShare();
    typename TestFixture::Migration migration;
    auto lines = test::bufferedLogLines([&] { migration = this->migrate(share); });
    EXPECT_EQ(migration.result.error(), PublishError::underlying(errorOf(PublishServiceError::wrongGeneration())));
    EXPECT_TRUE(migration.progress.empty());
    EXPECT_FALSE(anyLineContains(lines, "REPUBLISH"));

    // No photos listed, or none left on the server: nothing to migrate, no zone made.
    PublishedGalleryEntry empty = this->publicGallery(0);
    lines = test::bufferedLogLines([&] { migration = this->migrate(empty); });
    EXPECT_EQ(migration.result.error(), PublishError::underlying(errorOf(PublishServiceError::nothingToMigrate())));
    EXPECT_TRUE(anyLineEndsWith(lines, "♻️ REPUBLISH: “Old trip” (" + empty.id + ") — 0 photos to take up"));
    // Three names are listed and none has a record, so the run gets as far as fetching and finds
    // nothing to share.
    migration = this->migrate(this->publicGallery(3, PublishedGalleryKind::webLink, {0, 1, 2}));
    EXPECT_EQ(migration.result.error(), PublishError::underlying(errorOf(PublishServiceError::nothingToMigrate())));
    EXPECT_EQ(h.privateZones().size(), 1u);  // only the share published above
    EXPECT_TRUE(runFolders(h.temporary).empty());

    // A fetch that fails as a whole ends the run.
    h.faults->inject(Operation::fetchRecords, Fault{6, "down", std::nullopt});
    // publicGallery runs after the fault was injected but only saves records, so the fault for
    // fetches is still waiting when the migration reads its photos. It comes out as the network
    // error, without the text "down".
    migration = this->migrate(this->publicGallery(2));
    EXPECT_EQ(migration.result.error(), PublishError::network());

    // While a publish holds the slot, a migration is refused and the publish goes on.
    const PublishedGalleryEntry legacy = this->publicGallery(1);
    Awaited<Result<RepublishResult, PublishError>> refused;
    bool asked = false;
    // Asks for the migration from within the publish's first modify request, while the slot is
    // certainly taken. The flag keeps later requests of the same publish from asking again, which
    // would call the completion twice.
    h.recorder->beforeModify = [&](const cloud::ModifyRequest&) {
        if (asked) return;
        asked = true;
        h.service->migrateToShare(legacy, [](std::string) { ADD_FAILURE() << "progress of a refused migration"; },
                                  refused.completion());
    };
    auto outcome = h.publish("Trip", h.photos(1));
    ASSERT_TRUE(outcome.result && outcome.result->ok());
    // The refusal may have arrived during the publish; Awaited has kept it, so waiting only now
    // loses nothing.
    EXPECT_EQ(refused.wait().error(), PublishError::underlying(errorOf(PublishServiceError::busy())));
    EXPECT_TRUE(this->existsInPublic(legacy.id));
}

TYPED_TEST(PublishShareOperations, HostileRecordNamesNeverBecomePathsAndTheRunFolderIsPrivate) {
    auto& h = this->h();
    PublishedGalleryEntry legacy = this->publicGallery(1);
    const cloud::RecordID galleryID(legacy.id, cloud::ZoneID::defaultZone());
    // A well-formed UUID in lower case is refused like the others; only the upper-case spelling is
    // accepted as a file name.
    const std::string lowercase = UUID::random().lowercaseString();
    const std::vector<std::string> hostile = {"../x", "../../escape", "not-a-uuid", lowercase, "x/..", "..", "."};
    std::vector<cloud::Record> records;
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        // The records really exist on the server with both files, so it is their names that keep
        // them out and not a failed fetch. Numbering from 10 avoids index 1, which would get no
        // byteSize.
        records.push_back(this->legacyPhoto(hostile[i], galleryID, i + 10, true));
        legacy.photoRecordNames.push_back(hostile[i]);
    }
    this->savePublic(records);
    // A file where "../x" would have put its image and thumbnail.
    writeFile(h.temporary / "x-image.dat", "keep");
    writeFile(h.temporary / "x-thumb.jpg", "keep");

    // Empty until the hook has looked at the folder. It serves as the run-once flag and, through
    // the check after the migration, as proof that the look took place.
    std::optional<unsigned> mode;
    h.recorder->beforeModify = [&](const cloud::ModifyRequest&) {
        if (mode) return;
        auto folders = runFolders(h.temporary);
        // A fatal failure in here leaves only the hook. The mode then stays empty and the
        // comparison with 0700 fails as well.
        ASSERT_EQ(folders.size(), 1u);
        struct stat info {};
        // lstat does not follow symbolic links, so a link in place of the folder would fail the
        // directory check.
        ASSERT_EQ(::lstat(folders[0].c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask keeps the set-user, set-group and sticky bits along with the permissions, so
        // the mode has to be exactly 0700: access for the owner and nobody else.
        mode = info.st_mode & 07777;
        // Only the accepted photo's files are in it.
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(folders[0])) names.insert(item.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{legacy.photoRecordNames[0] + "-image.dat",
                                                legacy.photoRecordNames[0] + "-thumb.jpg"}));
    };
    auto migration = this->migrate(legacy);
    ASSERT_TRUE(migration.result.ok()) << migration.result.error().errorDescription();
    // Eight names were listed and one was accepted. Names that are refused are passed over and do
    // not fail the migration.
    EXPECT_EQ(migration.result.value().entry.photoCount, 1);
    EXPECT_EQ(mode, 0700u);
    // The files were neither overwritten by a download nor removed when the run folder was cleared
    // away.
    EXPECT_EQ(readFile(h.temporary / "x-image.dat"), "keep");
    EXPECT_EQ(readFile(h.temporary / "x-thumb.jpg"), "keep");
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(h.temporary)) left.insert(item.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"x-image.dat", "x-thumb.jpg"}));
    // From inside a run folder, "../../escape" would lead to the parent of the temporary folder.
    EXPECT_FALSE(fs::exists(h.temporary.parent_path() / "escape-image.dat"));
}

TEST(LegacyPhotoFiles, OnlyUpperCaseUUIDsNameFilesAndExtensionsComeFromAShortList) {
    const std::string uuid = UUID::random().string();
    struct Case {
        std::string recordName;
        fs::path downloaded;
        std::optional<std::string> image;
    };
    // The extension is put in lower case, so ".JPG" gives ".jpg", and one that is not on the list
    // becomes ".dat". Only the last extension counts: "blob.jpg.exe" gets ".dat". A file called
    // just ".jpg" has no extension for std::filesystem and gets ".dat" too. The last four names
    // are refused however good the downloaded file looks.
    const std::vector<Case> cases = {
        {uuid, "/cache/blob", uuid + "-image.dat"},
        {uuid, "/cache/blob.JPG", uuid + "-image.jpg"},
        {uuid, "/cache/blob.heic", uuid + "-image.heic"},
        {uuid, "/cache/blob.sh", uuid + "-image.dat"},
        {uuid, "/cache/blob.jpg.exe", uuid + "-image.dat"},
        {uuid, "/cache/.jpg", uuid + "-image.dat"},
        {UUID::random().lowercaseString(), "/cache/blob.jpg", std::nullopt},
        {"../" + uuid, "/cache/blob.jpg", std::nullopt},
        {uuid + "/..", "/cache/blob.jpg", std::nullopt},
        {"", "/cache/blob.jpg", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LegacyPhotoFiles::imageFileName(c.recordName, c.downloaded), c.image) << c.recordName << " " << c.downloaded;
        // The thumbnail's name depends on the record name alone, and it has to be refused in
        // exactly the cases where the image's name is.
        EXPECT_EQ(LegacyPhotoFiles::thumbFileName(c.recordName).has_value(), c.image.has_value()) << c.recordName;
    }
}

}  // namespace
}  // namespace vt
