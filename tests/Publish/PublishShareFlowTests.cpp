// SPDX-License-Identifier: GPL-3.0-or-later
// The iCloud-share publish, its cancel and rollback, on every back end.
#include "BackendServers.h"
#include "PublishServiceTestSupport.h"
#include "support/BufferedLogCapture.h"

#include "Publish/GalleryRecords.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt {
namespace {

using cloud::test::BackendServers;
using test::PublishHarness;

using test::anyLineContains;

// Fixture run once for each server type in BackendServers. A test publishes as "alice" through the
// PublishHarness, then reads the new zone, its records and its share back through the container's
// database, so the checks cover what the server holds as well as the outcome the service reports.
template <class Server>
class PublishShareFlow : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the bodies can dereference
    // harness without checking it.
    void SetUp() override {
        auto backend = server.open("alice");
        ASSERT_TRUE(backend);
        harness = std::make_unique<PublishHarness>(backend);
    }

    // Runs one query and returns the records of the page it gets, without asking for a further
    // one; that suits the few records published here. A failed query fails the test and yields an
    // empty vector, so check the size before indexing the result.
    std::vector<cloud::Record> recordsOf(const std::string& type, const cloud::ZoneID& zone, cloud::Database& database) {
        cloud::Query query;
        query.recordType = type;
        query.zoneID = zone;
        auto page = database.queryBlocking(query);
        EXPECT_TRUE(page) << page.error().text();
        return page ? page->records : std::vector<cloud::Record>{};
    }

    // Declared before harness so that it is destroyed after it: the backend given to the harness
    // came from this server.
    Server server;
    std::unique_ptr<PublishHarness> harness;
};
TYPED_TEST_SUITE(PublishShareFlow, BackendServers);

TYPED_TEST(PublishShareFlow, ThreePhotosBecomeAZoneWithGalleryPhotosAndOneShare) {
    auto& h = *this->harness;
    PublishHarness::Outcome outcome;
    auto lines = test::bufferedLogLines([&] { outcome = h.publish("Trip", h.photos(3)); });
    ASSERT_TRUE(outcome.result && outcome.result->ok()) << (outcome.result ? outcome.result->error().errorDescription() : "");
    const PublishedGalleryEntry& entry = outcome.result->value();
    // One id ties everything together: it names the Gallery record, ends the zone name and appears
    // in the log line.
    const std::string g = entry.id;

    EXPECT_EQ(entry.kind, PublishedGalleryKind::iCloudShare);
    EXPECT_EQ(entry.title, "Trip");
    EXPECT_EQ(entry.zoneName, "VTGallery-" + g);
    EXPECT_EQ(entry.linkAccess, PublishLinkAccess::anyoneWithLink);
    EXPECT_EQ(entry.photoCount, 3);
    EXPECT_EQ(entry.photoRecordNames.size(), 3u);
    EXPECT_FALSE(entry.sourcePaths || entry.sourceAssetIDs || entry.sourceNames);
    EXPECT_FALSE(h.service->isPublishing());
    EXPECT_TRUE(anyLineContains(lines, "✅ PUBLISH: gallery " + g + " — 3 photos shared (anyoneWithLink)"));

    auto database = h.container->privateCloudDatabase();
    const cloud::ZoneID zone("VTGallery-" + g, cloud::defaultOwnerName);
    auto galleries = this->recordsOf("Gallery", zone, *database);
    ASSERT_EQ(galleries.size(), 1u);
    EXPECT_EQ(galleries[0].recordID().recordName, g);
    // The server type is a template parameter here, so records that come through this-> have a
    // dependent type and get<> needs the template keyword.
    EXPECT_EQ(*galleries[0].template get<std::string>("title"), "Trip");
    EXPECT_EQ(*galleries[0].template get<std::int64_t>("photoCount"), 3);
    EXPECT_TRUE(galleries[0].template get<cloud::Asset>("coverThumb"));

    auto photos = this->recordsOf("Photo", zone, *database);
    ASSERT_EQ(photos.size(), 3u);
    // The order in which a query returns photos is not relied on. The sort orders are gathered and
    // sorted, and must be exactly 0, 1 and 2, with no gap or duplicate.
    std::vector<std::int64_t> orders;
    for (const auto& photo : photos) {
        orders.push_back(*photo.template get<std::int64_t>("sortOrder"));
        EXPECT_TRUE(photo.template get<cloud::Asset>("image"));
        EXPECT_TRUE(photo.template get<cloud::Asset>("thumb"));
        // A small photo has no larger renditions and no capture date: no field at all.
        EXPECT_EQ(photo.field("thumb256"), nullptr);
        EXPECT_EQ(photo.field("image1024"), nullptr);
        EXPECT_EQ(photo.field("captureDate"), nullptr);
        ASSERT_TRUE(photo.template get<cloud::Reference>("gallery"));
        EXPECT_EQ(photo.template get<cloud::Reference>("gallery")->recordID.recordName, g);
    }
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(orders, (std::vector<std::int64_t>{0, 1, 2}));

    auto share = database->fetchShareBlocking(zone);
    ASSERT_TRUE(share) << share.error().text();
    EXPECT_EQ(share->url, entry.link);
    EXPECT_EQ(share->title, "Trip");
    EXPECT_EQ(share->publicPermission, cloud::ShareParticipant::Permission::readOnly);
    EXPECT_FALSE(share->thumbnailImageData.empty());

    // Every photo went exporting → uploading 0 → done, and nothing failed.
    for (std::size_t i = 0; i < 3; ++i) {
        std::vector<PublishPhase::Kind> kinds;
        // Events of all photos share one list. Filtering by index pins the order within each photo
        // and leaves the interleaving between photos free.
        for (const auto& event : outcome.progress)
            if (event.index == i) kinds.push_back(event.phase.kind);
        EXPECT_EQ(kinds, (std::vector<PublishPhase::Kind>{PublishPhase::Kind::exporting, PublishPhase::Kind::uploading,
                                                          PublishPhase::Kind::done}))
            << "photo " << i;
    }

    // Someone else opens the link and reads the gallery.
    auto bobBackend = this->server.open("bob");
    ASSERT_TRUE(bobBackend);
    auto bob = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier, cloud::Environment::development,
                                             bobBackend);
    auto accepted = bob->acceptShareBlocking(entry.link);
    ASSERT_TRUE(accepted) << accepted.error().text();
    auto shared = bob->sharedCloudDatabase();
    // Bob addresses the zone by the ID that accepting returned, not by alice's, which is built
    // from defaultOwnerName, and he reads it through his shared database.
    auto bobsGallery = this->recordsOf("Gallery", accepted->zoneID, *shared);
    ASSERT_EQ(bobsGallery.size(), 1u);
    EXPECT_EQ(*bobsGallery[0].template get<std::string>("title"), "Trip");
    EXPECT_EQ(this->recordsOf("Photo", accepted->zoneID, *shared).size(), 3u);
}

// The entry keeps the title as typed, while the Gallery record and the share get a tidied one:
// three spaces become "Untitled gallery", and 250 letters are cut to the first 200.
TYPED_TEST(PublishShareFlow, InvitedOnlyAndTheTitleRule) {
    auto& h = *this->harness;
    PublishHarness::Outcome outcome;
    auto lines = test::bufferedLogLines([&] { outcome = h.publish("   ", h.photos(1), PublishLinkAccess::invitedOnly); });
    ASSERT_TRUE(outcome.result && outcome.result->ok());
    const auto& entry = outcome.result->value();
    EXPECT_EQ(entry.title, "   ");
    EXPECT_EQ(entry.linkAccess, PublishLinkAccess::invitedOnly);
    EXPECT_TRUE(anyLineContains(lines, "photos shared (invitedOnly)"));
    auto database = h.container->privateCloudDatabase();
    const cloud::ZoneID zone(*entry.zoneName, cloud::defaultOwnerName);
    auto share = database->fetchShareBlocking(zone);
    ASSERT_TRUE(share);
    // With no public permission the link alone gives no access; the anyone-with-link test above
    // expects readOnly here.
    EXPECT_EQ(share->publicPermission, cloud::ShareParticipant::Permission::none);
    EXPECT_EQ(share->title, "Untitled gallery");
    EXPECT_EQ(*this->recordsOf("Gallery", zone, *database)[0].template get<std::string>("title"), "Untitled gallery");

    const std::string longTitle(250, 'x');
    outcome = h.publish(longTitle, h.photos(1));
    ASSERT_TRUE(outcome.result && outcome.result->ok());
    EXPECT_EQ(outcome.result->value().title, longTitle);
    const cloud::ZoneID second(*outcome.result->value().zoneName, cloud::defaultOwnerName);
    EXPECT_EQ(*this->recordsOf("Gallery", second, *database)[0].template get<std::string>("title"), std::string(200, 'x'));
    EXPECT_EQ(database->fetchShareBlocking(second)->title, std::string(200, 'x'));
}

TYPED_TEST(PublishShareFlow, CancelDuringTheUploadDeletesTheZone) {
    auto& h = *this->harness;
    // The hook acts on the save whose first record is a Photo, a point at which the gallery's zone
    // exists and has to be rolled back. The empty check comes first because a request without
    // saves would make [0] out of range.
    h.recorder->beforeModify = [&h](const cloud::ModifyRequest& request) {
        if (!request.recordsToSave.empty() && request.recordsToSave[0].recordType() == "Photo") h.service->cancel();
    };
    PublishHarness::Outcome outcome;
    auto lines = test::bufferedLogLines([&] { outcome = h.publish("Trip", h.photos(3)); });
    ASSERT_TRUE(outcome.result);
    ASSERT_FALSE(outcome.result->ok());
    EXPECT_EQ(outcome.result->error(), PublishError::cancelled());
    EXPECT_TRUE(h.privateZones().empty());
    EXPECT_TRUE(anyLineContains(lines, "📡 PUBLISH: cancelling asked for"));
    EXPECT_TRUE(anyLineContains(lines, "↩️ PUBLISH: rollback — deleting the zone VTGallery-"));
    EXPECT_TRUE(anyLineContains(lines, "(Publishing was cancelled.)"));
    // The photos of the slice on the server are marked failed with the cancelled text.
    std::size_t failed = 0;
    // Compares kind and text together, so a photo that failed for another reason would not be
    // counted.
    for (const auto& event : outcome.progress)
        if (event.phase == PublishPhase::failed(PublishError::cancelled().errorDescription())) ++failed;
    EXPECT_EQ(failed, 3u);
    EXPECT_FALSE(h.service->isPublishing());

    // The slot is free again and the cancel is forgotten.
    h.recorder->beforeModify = nullptr;
    outcome = h.publish("Again", h.photos(1));
    ASSERT_TRUE(outcome.result && outcome.result->ok());
}

TYPED_TEST(PublishShareFlow, AShareWithoutURLOrAFailedShareSaveLeavesNoZone) {
    auto& h = *this->harness;
    // The share comes back with no URL, so there is no link to hand out: the publish fails and the
    // zone made for it is deleted.
    h.recorder->stripShareURL = true;
    PublishHarness::Outcome outcome;
    auto lines = test::bufferedLogLines([&] { outcome = h.publish("Trip", h.photos(2)); });
    ASSERT_TRUE(outcome.result && !outcome.result->ok());
    EXPECT_EQ(outcome.result->error(), PublishError::underlying(PublishServiceError::shareWithoutURL().errorDescription()));
    EXPECT_TRUE(h.privateZones().empty());
    EXPECT_TRUE(anyLineContains(lines, "↩️ PUBLISH: rollback — deleting the zone VTGallery-"));

    // Cleared so that the second run can fail only through shareError.
    h.recorder->stripShareURL = false;
    h.recorder->shareError = cloud::CloudError(cloud::ErrorCode::serverRecordChanged, "someone else saved it");
    lines = test::bufferedLogLines([&] { outcome = h.publish("Trip", h.photos(2)); });
    ASSERT_TRUE(outcome.result && !outcome.result->ok());
    // Only the message of the cloud error reaches the caller; its name and code, 14, show up in
    // the log line checked below.
    EXPECT_EQ(outcome.result->error(), PublishError::underlying("someone else saved it"));
    EXPECT_TRUE(h.privateZones().empty());
    EXPECT_TRUE(anyLineContains(lines, "was not saved — server record changed (14): someone else saved it"));
    EXPECT_TRUE(anyLineContains(lines, "(someone else saved it)"));
    EXPECT_TRUE(h.sleeper->delays().empty());  // not transient: never retried
}

}  // namespace
}  // namespace vt
