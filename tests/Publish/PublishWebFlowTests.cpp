// SPDX-License-Identifier: GPL-3.0-or-later
// The public web publish, its rollback and its read-back, on every back end.
#include "BackendServers.h"
#include "PublishServiceTestSupport.h"
#include "support/BufferedLogCapture.h"

#include "Publish/GalleryRecords.h"
#include "Publish/QuickWeb/QuickWebPublish.h"
#include "Publish/WebPublishActivity.h"
#include "Utils/CloudKit/CloudKitEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt {
namespace {

using cloud::test::BackendServers;
using test::PublishHarness;

using test::anyLineEndsWith;

// Each test runs once for every server type in BackendServers. The tests publish through the
// harness and then read the public database directly, so they check the stored records and not
// just what the service reported.
template <class Server>
class PublishWebFlow : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = server.open("alice");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null harness.
        ASSERT_TRUE(backend);
        harness = std::make_unique<PublishHarness>(backend);
        publicDatabase = harness->container->database(cloud::DatabaseScope::publicScope);
    }

    // Finds the photo records whose gallery field refers to g and returns them in sortOrder, the
    // order that entry names are compared with. A failed query also returns an empty list, but it
    // records a test failure first, so a check for no photos cannot pass unnoticed because of it.
    std::vector<cloud::Record> photosOf(const std::string& g) {
        cloud::Query query;
        query.recordType = GalleryRecords::photoType;
        query.zoneID = cloud::ZoneID::defaultZone();
        query.equals = std::make_pair(std::string("gallery"), cloud::FieldValue(cloud::Reference{cloud::RecordID(g)}));
        query.sortBy = "sortOrder";
        auto page = publicDatabase->queryBlocking(query);
        EXPECT_TRUE(page) << page.error().text();
        return page ? page->records : std::vector<cloud::Record>{};
    }
    // Asks for a single record, so the result at index 0 belongs to it. Any error for that record
    // reads as false, not just a missing one.
    bool exists(const std::string& name) { return bool(publicDatabase->fetchRecordsBlocking({cloud::RecordID(name)}).at(0).result); }

    // Declared first and so destroyed last: the harness and the database handle go away before the
    // server they came from.
    Server server;
    std::unique_ptr<PublishHarness> harness;
    std::shared_ptr<cloud::Database> publicDatabase;
};
// Has to come before the first TYPED_TEST, which needs the suite's type list.
TYPED_TEST_SUITE(PublishWebFlow, BackendServers);

TYPED_TEST(PublishWebFlow, TwoPhotosBecomeAPublicGalleryWithItsLink) {
    // The base class depends on the template parameter, so its members are reached through this.
    auto& h = *this->harness;
    PublishHarness::Outcome outcome;
    const auto urls = h.photos(2);
    auto lines = test::bufferedLogLines([&] {
        outcome = h.publish("Trip", urls, PublishLinkAccess::anyoneWithLink, PublishDestination::publicWeb);
    });
    // The result is optional. An unset one means that the publish never completed, and the message
    // is built without reading it.
    ASSERT_TRUE(outcome.result && outcome.result->ok()) << (outcome.result ? outcome.result->error().errorDescription() : "");
    const PublishedGalleryEntry& entry = outcome.result->value();
    const std::string g = entry.id;

    EXPECT_EQ(entry.kind, PublishedGalleryKind::publicWeb);
    EXPECT_EQ(entry.link, PublishedGalleryEntry::publicWebURL(g));
    EXPECT_NE(entry.link.find("g=" + g), std::string::npos);
    EXPECT_FALSE(entry.zoneName || entry.linkAccess);
    EXPECT_TRUE(this->exists(g));
    const auto photos = this->photosOf(g);
    ASSERT_EQ(photos.size(), 2u);
    // The entry's names follow the gallery order, index-aligned with its sources.
    EXPECT_EQ(entry.photoRecordNames, (std::vector<std::string>{photos[0].recordID().recordName, photos[1].recordID().recordName}));
    ASSERT_TRUE(entry.sourceNames && entry.sourcePaths && entry.sourceAssetIDs);
    EXPECT_EQ(*entry.sourceNames, (std::vector<std::string>{urls[0].filename().string(), urls[1].filename().string()}));
    EXPECT_EQ(*entry.sourceAssetIDs, (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(anyLineEndsWith(lines, "✅ PUBLISH WEB: gallery " + g + " — 2 photos online, " + entry.link));
    // Nothing is left to roll back: a later rollback deletes nothing.
    h.service->rollbackPublicRecords("test");
    EXPECT_TRUE(this->exists(g));
}

TYPED_TEST(PublishWebFlow, AFailureInTheSecondSliceLeavesNoPublicRecord) {
    auto& h = *this->harness;
    int modifies = 0;
    std::string g;
    h.recorder->beforeModify = [&](const cloud::ModifyRequest& request) {
        // The first request carries the gallery record in front, so its name is taken here. A
        // failed publish returns no entry to read it from.
        if (++modifies == 1 && !request.recordsToSave.empty()) g = request.recordsToSave[0].recordID().recordName;
        // The second slice keeps its first record without confirming it.
        if (modifies == 3) h.faults->failAfter(1, {25, "quota", std::nullopt});
    };
    auto outcome = h.publish("Trip", h.photos(7), PublishLinkAccess::anyoneWithLink, PublishDestination::publicWeb);
    ASSERT_TRUE(outcome.result && !outcome.result->ok());
    // The hook refers to local variables of this test, while the harness belongs to the fixture
    // and outlives them.
    h.recorder->beforeModify = nullptr;
    // Without a recorded name, the two checks below would look for a gallery that was never
    // written and prove nothing.
    ASSERT_FALSE(g.empty());
    EXPECT_FALSE(this->exists(g));
    EXPECT_TRUE(this->photosOf(g).empty());
}

// ⌘J has no window: its failure is told in an alert, and the publish-queue tab shows every
// photo of the rolled-back gallery as failed, none as online.
TYPED_TEST(PublishWebFlow, AFailedCommandJIsToldAndLeavesNoPhotoShownOnline) {
    auto& h = *this->harness;
    int modifies = 0;
    h.recorder->beforeModify = [&](const cloud::ModifyRequest&) {
        // The first two requests go through, so photos are already online when the third one fails
        // and there is something to roll back.
        if (++modifies == 3) h.faults->failAfter(1, {25, "quota", std::nullopt});
    };
    WebPublishActivity activity;
    PublishedGalleryStore store{std::nullopt};
    std::vector<QuickWebPublish::Alert> failures;
    QuickWebPublish::Environment environment;
    environment.service = h.service.get();
    environment.store = &store;
    environment.activity = &activity;
    environment.assetID = [](const std::filesystem::path&) { return std::optional<std::string>(); };
    environment.showFailure = [&](const QuickWebPublish::Alert& alert) { failures.push_back(alert); };
    auto commands = QuickWebPublish::make(std::move(environment));

    const auto urls = h.photos(7);
    commands->quickWebPublishToggle(urls);
    // The toggle returns before the publish has finished, so the test pumps until nothing is in
    // flight. Reading the results earlier would find them incomplete.
    PublishHarness::pumpUntil([&] { return !commands->inFlight(); });
    h.recorder->beforeModify = nullptr;

    // The injected error has to surface as quotaExceeded, with the same text in the alert and in
    // every row.
    const std::string reason = PublishError::quotaExceeded().errorDescription();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].informativeText, reason);
    EXPECT_TRUE(store.entries->empty());
    EXPECT_TRUE(activity.uploadingPaths->empty());
    // One row per photo remains, including photos from requests that had succeeded before the
    // failure.
    ASSERT_EQ(activity.rows->size(), urls.size());
    for (const auto& row : activity.rows.get()) EXPECT_EQ(row.phase, PublishPhase::failed(reason)) << row.path;
}

TYPED_TEST(PublishWebFlow, TheReadBackLogsWhetherThePageFindsTheGallery) {
    auto& h = *this->harness;
    cloud::Record gallery(GalleryRecords::galleryType, cloud::RecordID("G1"));
    cloud::ModifyRequest save;
    // Saves a gallery record without photos, which is enough for the read-back to report success.
    save.recordsToSave = {gallery};
    ASSERT_FALSE(this->publicDatabase->modifyRecordsBlocking(save).error);
    auto found = test::bufferedLogLines([&] {
        CloudKitPublishService::readBackPublicGallery(*this->publicDatabase, *h.sleeper, cloud::RecordID("G1"), "Development");
    });
    EXPECT_TRUE(anyLineEndsWith(found, "🔎 PUBLISH WEB: G1 can be read back from the public database [Development] — the link opens"));
    // The first read found the record, so no wait was requested.
    EXPECT_TRUE(h.sleeper->delays().empty());

    auto missing = test::bufferedLogLines([&] {
        // G2 was never saved. The database is the same as above, so the environment name changes
        // the log text and not where the read goes.
        CloudKitPublishService::readBackPublicGallery(*this->publicDatabase, *h.sleeper, cloud::RecordID("G2"), "Production");
    });
    EXPECT_TRUE(anyLineEndsWith(
        missing, "⚠️ PUBLISH WEB: G2 CANNOT be read back from the public database [Production] — the link will say “This gallery no longer "
                 "exists”. The two possible causes: the page reads the OTHER environment (a development build publishes "
                 "to Development, and its link carries &env=development for that), or the Gallery/Photo record types are not "
                 "in the Production schema of the cloud store."));
    // The list was still empty after the first call, so this single wait of 3 comes from the
    // missing gallery alone.
    EXPECT_EQ(h.sleeper->delays(), (std::vector<double>{3}));
}

}  // namespace
}  // namespace vt
