// SPDX-License-Identifier: GPL-3.0-or-later
// Republishing one photo into the public web galleries that list it, on the embedded back end.
#include "BackendServers.h"
#include "PublishServiceTestSupport.h"
#include "support/BufferedLogCapture.h"

#include "Platform/Files/FileUtil.h"
#include "Publish/GalleryRecords.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt {
namespace {

using cloud::test::EmbeddedServer;
using test::PublishHarness;
using Target = CloudKitPublishService::PhotoUpdateTarget;

using test::anyLineEndsWith;

// Publishes real galleries to an embedded server, republishes one of their photos and compares the
// server's records before and after. The helpers turn the service's asynchronous calls into
// blocking ones by pumping the main queue until a result arrives, and keep the phases and log
// lines of a run. Republishing finds its galleries through the local list, so a gallery must be
// published and listed first, and snapshots taken before the run. Faults are tied to a record
// name, which lets a test break one gallery, or just its cover, and leave the rest working.
class RepublishPhoto : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = server.open("alice");
        // A fatal failure here makes the test framework skip the test body, so no test runs with
        // an empty harness.
        ASSERT_TRUE(backend);
        harness = std::make_unique<PublishHarness>(backend);
        publicDatabase = harness->container->database(cloud::DatabaseScope::publicScope);
    }

    // Publishes the photos as a public web gallery of `size` and lists it, as the window does.
    PublishedGalleryEntry publish(const std::vector<std::filesystem::path>& urls, PublishSizeOption size) {
        // An original-size export copies the file itself.
        for (const auto& url : urls)
            if (!std::filesystem::exists(url)) test::writeFile(url, "original bytes of " + url.filename().string());
        // The callback shares ownership of the result slot, so a callback that came after this
        // helper returned would still write to live memory.
        auto outcome = std::make_shared<std::optional<Result<PublishedGalleryEntry, PublishError>>>();
        harness->service->publish("Trip", urls, size, PublishLinkAccess::anyoneWithLink, PublishDestination::publicWeb,
                                  nullptr, [outcome](Result<PublishedGalleryEntry, PublishError> r) { *outcome = r; });
        PublishHarness::pumpUntil([&] { return outcome->has_value(); });
        EXPECT_TRUE(**outcome) << (*outcome)->error().errorDescription();
        const PublishedGalleryEntry entry = (*outcome)->value();
        // The service finds the galleries to update in this list; without the entry a
        // republication would find nothing to do. A later gallery goes ahead of the earlier ones.
        harness->galleries->upsert(entry);
        return entry;
    }

    struct Run {
        // Empty until the completion arrives. The tests therefore check twice: first that there is
        // a result, then that it is a success, and then read the count.
        std::optional<Result<int, PublishError>> result;
        std::vector<PublishPhase> phases;
        std::vector<std::string> log;
    };
    Run republish(const std::filesystem::path& url) {
        // Shared with both callbacks, so that one arriving late still has a valid place to write.
        auto run = std::make_shared<Run>();
        run->log = test::bufferedLogLines([&] {
            harness->service->republishPhoto(
                url,
                [run](PublishPhase phase) {
                    // Callers touch their interface from these callbacks, so they must arrive on
                    // the main thread.
                    EXPECT_TRUE(platform::MainQueue::isMainThread());
                    run->phases.push_back(phase);
                },
                [run](Result<int, PublishError> result) {
                    EXPECT_TRUE(platform::MainQueue::isMainThread());
                    EXPECT_FALSE(run->result.has_value()) << "completion called twice";
                    run->result = result;
                });
            PublishHarness::pumpUntil([&] { return run->result.has_value(); });
            // What is still queued after the result runs inside the log capture, so a second
            // completion or a late phase is seen by the checks above.
            platform::MainQueue::drain();
        });
        return *run;
    }

    cloud::Record record(const std::string& name) {
        auto found = publicDatabase->fetchRecordsBlocking({cloud::RecordID(name)}).at(0).result;
        EXPECT_TRUE(found) << name;
        // An empty record lets the test go on after the failed expectation; its assets then read
        // as missing.
        return found ? *found : cloud::Record();
    }
    // A missing asset gives an empty string, so two records that both lack the key compare as
    // equal. An inequality proves that at least one of them has it.
    static std::string hashOf(const cloud::Record& r, const char* key) {
        const auto* asset = r.get<cloud::Asset>(key);
        return asset ? asset->contentHash() : std::string();
    }

    // Declared first and so destroyed last, after the harness and the database handle that work on
    // it.
    EmbeddedServer server;
    std::unique_ptr<PublishHarness> harness;
    std::shared_ptr<cloud::Database> publicDatabase;
};

TEST(RepublishTargets, PairSourcePathsWithRecordNamesOfPublicWebGalleriesOnly) {
    // Paths and record names are paired by index, and their lengths may differ on purpose.
    auto entry = [](std::string id, PublishedGalleryKind kind, std::optional<std::vector<std::string>> paths,
                    std::vector<std::string> names, PublishSizeOption size = PublishSizeOption::web) {
        PublishedGalleryEntry e;
        e.id = std::move(id);
        e.kind = kind;
        e.sourcePaths = std::move(paths);
        e.photoRecordNames = std::move(names);
        e.sizeOption = size;
        // The same asset ID on each entry shows that it plays no part: the entry without paths
        // still yields no target.
        e.sourceAssetIDs = std::vector<std::string>{"A1"};
        return e;
    };
    const std::vector<PublishedGalleryEntry> list = {
        entry("twice", PublishedGalleryKind::publicWeb, std::vector<std::string>{"/p/a.jpg", "/p/b.jpg", "/p/a.jpg"},
              {"r0", "r1", "r2"}, PublishSizeOption::original),
        entry("share", PublishedGalleryKind::iCloudShare, std::vector<std::string>{"/p/a.jpg"}, {"s0"}),
        entry("legacy", PublishedGalleryKind::webLink, std::vector<std::string>{"/p/a.jpg"}, {"l0"}),
        // Listed by asset ID only: no path to pair with a record.
        entry("byAsset", PublishedGalleryKind::publicWeb, std::nullopt, {"x0"}),
        // More paths than confirmed records: the unpaired one is left out.
        entry("short", PublishedGalleryKind::publicWeb, std::vector<std::string>{"/p/b.jpg", "/p/a.jpg"}, {"t0"}),
    };
    // The photo stands at index 0 and index 2 of the first gallery and gives two targets, r0 and
    // r2. The flag is true for r0 alone, as the gallery's first photo supplies the cover. In the
    // short gallery the photo is at index 1 but there is one record name, so it drops out.
    EXPECT_EQ(CloudKitPublishService::republishTargets(list, "/p/a.jpg"),
              (std::vector<Target>{{"twice", "r0", true, PublishSizeOption::original},
                                   {"twice", "r2", false, PublishSizeOption::original}}));
    EXPECT_TRUE(CloudKitPublishService::republishTargets(list, "/p/z.jpg").empty());
}

TEST_F(RepublishPhoto, APhotoInNoWebGalleryFinishesWithZeroAndNoProgress) {
    auto run = republish(harness->photos(1)[0]);
    // Being in no gallery is a success with the count 0, not an error.
    ASSERT_TRUE(run.result && *run.result);
    EXPECT_EQ(**run.result, 0);
    EXPECT_TRUE(run.phases.empty());
    // The lookup comes before the rendering, so no render is requested for a photo without
    // targets.
    EXPECT_EQ(harness->recorder->requests.load(), 0);
}

// A photo in a web-size and an original-size gallery: two exports; the web gallery's record
// gets the new image, sizes and thumbnails, the original one only thumbnails; renditions the
// new export lacks go; the first photo's gallery gets the new cover.
TEST_F(RepublishPhoto, ReplacesTheRenditionsOfEveryGalleryListingThePhoto) {
    const auto urls = harness->photos(2);
    const auto web = publish({urls[0], urls[1]}, PublishSizeOption::web);
    // The order is reversed, so the photo to republish is the cover of the web gallery and the
    // second photo of this one. Its record name is therefore at index 0 there and at index 1 here.
    const auto original = publish({urls[1], urls[0]}, PublishSizeOption::original);
    const cloud::Record webBefore = record(web.photoRecordNames[0]);
    const cloud::Record originalBefore = record(original.photoRecordNames[1]);
    const cloud::Record coverBefore = record(web.id);
    // A stale large rendition from an earlier export, which this one does not write.
    {
        cloud::Record stale = webBefore;
        stale.set("image2048", cloud::Asset(urls[0].parent_path() / "stale.jpg"));
        test::writeFile(urls[0].parent_path() / "stale.jpg", "old");
        cloud::ModifyRequest save;
        save.recordsToSave = {stale};
        save.savePolicy = cloud::SavePolicy::allKeys;
        ASSERT_FALSE(publicDatabase->modifyRecordsBlocking(save).error);
        // Makes sure the stale rendition is really on the server; otherwise its absence after the
        // run would prove nothing.
        ASSERT_TRUE(record(web.photoRecordNames[0]).get<cloud::Asset>("image2048"));
    }

    // The galleries were published at a width of 96. The new width changes the image bytes, so a
    // replaced rendition shows in the hash as well as in the stored width.
    harness->renderWidth->store(128);  // the develop change
    auto run = republish(urls[0]);
    ASSERT_TRUE(run.result && *run.result) << run.result->error().errorDescription();
    // The count is of updated gallery records, not of photos: one photo in two galleries gives 2.
    EXPECT_EQ(**run.result, 2);
    // The phases describe the run as a whole: the two exports for the two sizes show as one
    // exporting phase.
    EXPECT_EQ(run.phases, (std::vector<PublishPhase>{PublishPhase::exporting(), PublishPhase::uploading(0),
                                                     PublishPhase::done()}));

    const cloud::Record webAfter = record(web.photoRecordNames[0]);
    EXPECT_NE(hashOf(webAfter, "image"), hashOf(webBefore, "image"));
    EXPECT_NE(hashOf(webAfter, "thumb"), hashOf(webBefore, "thumb"));
    EXPECT_EQ(webAfter.get<std::int64_t>("width") ? *webAfter.get<std::int64_t>("width") : 0, 128);
    EXPECT_EQ(*webBefore.get<std::int64_t>("width"), 96);
    EXPECT_NE(*webAfter.get<std::int64_t>("byteSize"), 0);
    EXPECT_FALSE(webAfter.get<cloud::Asset>("image2048"));

    const cloud::Record originalAfter = record(original.photoRecordNames[1]);
    EXPECT_NE(hashOf(originalAfter, "thumb"), hashOf(originalBefore, "thumb"));
    // The original-size gallery carries the file itself, which a develop change does not touch, so
    // image and width must stay as they were.
    EXPECT_EQ(hashOf(originalAfter, "image"), hashOf(originalBefore, "image"));
    ASSERT_TRUE(originalAfter.get<std::int64_t>("width") && originalBefore.get<std::int64_t>("width"));
    EXPECT_EQ(*originalAfter.get<std::int64_t>("width"), *originalBefore.get<std::int64_t>("width"));

    // urls[0] is the web gallery's cover, not the original gallery's.
    EXPECT_EQ(hashOf(record(web.id), "coverThumb"), hashOf(webAfter, "thumb"));
    // Without this check a cover equal to the new thumbnail could also mean that nothing had
    // changed.
    EXPECT_NE(hashOf(record(web.id), "coverThumb"), hashOf(coverBefore, "coverThumb"));
    // This gallery's cover comes from the other photo and must not take the thumbnail of this one.
    EXPECT_NE(hashOf(record(original.id), "coverThumb"), hashOf(webAfter, "thumb"));
    // The run's work folders are gone.
    for (const auto& entry : std::filesystem::directory_iterator(harness->work.path()))
        EXPECT_NE(entry.path().filename().string().rfind("publish-", 0), 0u) << entry.path();
}

TEST_F(RepublishPhoto, AGalleryGoneFromTheServerIsSkipped) {
    const auto urls = harness->photos(1);
    const auto entry = publish(urls, PublishSizeOption::web);
    cloud::ModifyRequest drop;
    // Both the photo's record and the gallery's go from the server, while the local list still has
    // the entry, so the run does find a target.
    drop.recordIDsToDelete = {cloud::RecordID(entry.photoRecordNames[0]), cloud::RecordID(entry.id)};
    ASSERT_FALSE(publicDatabase->modifyRecordsBlocking(drop).error);

    auto run = republish(urls[0]);
    ASSERT_TRUE(run.result && *run.result);
    // A vanished gallery is neither counted nor an error.
    EXPECT_EQ(**run.result, 0);
    // There was a target, so the run goes through its phases to the end, unlike a photo in no
    // gallery, which reports none.
    EXPECT_EQ(run.phases.back(), PublishPhase::done());
    EXPECT_TRUE(anyLineEndsWith(run.log, "🔁 REPUBLISH: " + urls[0].filename().string() + " — the gallery " + entry.id +
                                             " is no longer online, skipped"));
}

// One gallery fails for good (the server asks for a wait longer than is ever waited), the
// other is updated: the run fails with that error all the same, and the failure is logged.
TEST_F(RepublishPhoto, ALongRetryAfterIsNotWaitedAndFailsTheRunThoughAnotherGalleryWasUpdated) {
    const auto urls = harness->photos(1);
    const auto first = publish(urls, PublishSizeOption::web);
    const auto second = publish(urls, PublishSizeOption::web);
    // The list holds `second` first: its fetch meets the long wait.
    harness->faults->injectForItem(cloud::FaultInjectingBackend::Operation::fetchRecords, second.photoRecordNames[0],
                                   {static_cast<int>(cloud::ErrorCode::requestRateLimited), "busy", 45.0});
    auto run = republish(urls[0]);
    ASSERT_TRUE(run.result && !*run.result);
    // The error carries the 45 seconds the server asked for, so the caller can tell how long to
    // hold off.
    EXPECT_EQ(run.result->error(), PublishError::network(45.0));
    // No delay was asked of the sleeper, so the run gave up at once instead of waiting.
    EXPECT_TRUE(harness->sleeper->delays().empty());
    const std::string name = urls[0].filename().string();
    // The line goes on with the error's own text, so just the part before it is matched.
    EXPECT_TRUE(std::any_of(run.log.begin(), run.log.end(), [&](const std::string& l) {
        return l.find("⚠️ REPUBLISH: " + name + " in " + second.id + " — ") != std::string::npos;
    }));
    EXPECT_FALSE(std::any_of(run.log.begin(), run.log.end(),
                             [](const std::string& l) { return l.find("passing error") != std::string::npos; }));

    // Alone, the same failure fails the run with it.
    harness->galleries->remove(first.id, PublishedGalleryStore::RemovalReason::forgottenLocally);
    harness->faults->injectForItem(cloud::FaultInjectingBackend::Operation::fetchRecords, second.photoRecordNames[0],
                                   {static_cast<int>(cloud::ErrorCode::requestRateLimited), "busy", 45.0});
    auto alone = republish(urls[0]);
    ASSERT_TRUE(alone.result && !*alone.result);
    EXPECT_EQ(alone.result->error(), PublishError::network(45.0));
}

TEST_F(RepublishPhoto, TransientErrorsAreRetriedThreeTimesTwoSecondsApart) {
    const auto urls = harness->photos(1);
    const auto entry = publish(urls, PublishSizeOption::web);
    // The fault strikes four times: the first try and three retries all fail, which uses up the
    // retries and ends the run with the error.
    harness->faults->injectForItem(cloud::FaultInjectingBackend::Operation::fetchRecords, entry.photoRecordNames[0],
                                   {static_cast<int>(cloud::ErrorCode::networkFailure), "down", std::nullopt}, 4);
    auto run = republish(urls[0]);
    ASSERT_TRUE(run.result && !*run.result);
    EXPECT_EQ(run.result->error(), PublishError::network());
    // The delay stays at 2 seconds and does not grow. There is none after the last failure, hence
    // three entries for four tries.
    EXPECT_EQ(harness->sleeper->delays(), (std::vector<double>{2, 2, 2}));
    // The number in the log counts retries, so 1 is the second try of the fetch.
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(anyLineEndsWith(run.log, "🔁 REPUBLISH fetch: transient error, trying again in 2s (attempt " +
                                                 std::to_string(n) + "/3)"));
}

// A failed cover save still counts the photo.
TEST_F(RepublishPhoto, ACoverFailureIsLoggedAndThePhotoStillCounts) {
    const auto urls = harness->photos(1);
    const auto entry = publish(urls, PublishSizeOption::web);
    // The fault is on the gallery's record, which holds the cover, and not on the photo's, so the
    // photo is updated before the cover step fails.
    harness->faults->injectForItem(cloud::FaultInjectingBackend::Operation::fetchRecords, entry.id,
                                   {static_cast<int>(cloud::ErrorCode::permissionFailure), "no", std::nullopt});
    auto run = republish(urls[0]);
    ASSERT_TRUE(run.result && *run.result);
    // The photo is already replaced on the server at that point, so the run succeeds with 1 and
    // the cover trouble goes to the log.
    EXPECT_EQ(**run.result, 1);
    EXPECT_TRUE(std::any_of(run.log.begin(), run.log.end(), [&](const std::string& l) {
        return l.find("⚠️ REPUBLISH: cover of " + entry.id + " not updated — ") != std::string::npos;
    }));
}

}  // namespace
}  // namespace vt
