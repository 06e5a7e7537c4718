// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackendServers.h"
#include "PublishServiceTestSupport.h"
#include "support/BufferedLogCapture.h"

#include "Platform/Foundation/UUID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace vt {
namespace {

using cloud::CloudError;
using cloud::ErrorCode;
using Fault = cloud::FaultInjectingBackend::Fault;
using Operation = cloud::FaultInjectingBackend::Operation;
using test::PublishHarness;

using test::anyLineContains;

// Runs the publish service against an embedded server through PublishHarness, whose fault
// injector, request recorder and sleeper let a test break a request, count requests and see the
// waits between them. The tests cover the single publishing slot, the runner that retries record
// changes, the sliced photo upload and the rollback of public records. Whole runs go through
// publish and answer through a completion, which tests pump for where it comes later. The runner
// and the upload are called directly and throw PublishFailure.
PublishError busyError() { return PublishError::underlying(PublishServiceError::busy().errorDescription()); }

class CloudKitPublishServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = server.open("alice");
        ASSERT_TRUE(backend);
        harness = std::make_unique<PublishHarness>(backend);
        zone = cloud::ZoneID("RunnerTest", cloud::defaultOwnerName);
        auto made = harness->container->privateCloudDatabase()->saveZonesBlocking({cloud::RecordZone(zone)});
        ASSERT_TRUE(made[0].result);
        // Saving the zone went through the same harness, so the recorder is cleared to let counts
        // start at zero in the test.
        harness->recorder->forget();
    }

    // Plain Photo records (no files) for the runner's own behaviour.
    std::vector<cloud::Record> photoRecords(std::size_t count, std::map<std::string, std::size_t>& indexByName) {
        std::vector<cloud::Record> records;
        for (std::size_t i = 0; i < count; ++i) {
            // Random names make a second batch in the same test new records instead of changes to
            // saved ones.
            cloud::Record record("Photo", cloud::RecordID(UUID::random().string(), zone));
            record.set("sortOrder", static_cast<std::int64_t>(i));
            // Leads from a record name back to the photo's position, which progress reports use.
            // Entries are only added, so callers clear the map before building another batch.
            indexByName[record.recordID().recordName] = i;
            records.push_back(record);
        }
        return records;
    }

    // The runner's failure, as it was thrown.
    static std::optional<PublishFailure> failureOf(const std::function<void()>& action) {
        // An empty result means that nothing was thrown. Exceptions of other types are not caught
        // and fail the test.
        try {
            action();
        } catch (const PublishFailure& failure) {
            return failure;
        }
        return std::nullopt;
    }

    cloud::test::EmbeddedServer server;
    std::unique_ptr<PublishHarness> harness;
    cloud::ZoneID zone;
};

// MARK: - the publishing slot

TEST_F(CloudKitPublishServiceTest, TwoThreadsPublishingAtOnceRunExactlyOne) {
    auto& h = *harness;
    std::mutex mutex;
    std::vector<Result<PublishedGalleryEntry, PublishError>> results;
    std::atomic<bool> go{false};
    // Both threads spin on go, so that they reach publish as close together as possible and really
    // compete for the slot.
    auto publisher = [&](const std::string& title) {
        while (!go.load()) std::this_thread::yield();
        h.service->publish(title, h.photos(2), PublishSizeOption::web, PublishLinkAccess::anyoneWithLink,
                           PublishDestination::iCloudShare, nullptr, [&](Result<PublishedGalleryEntry, PublishError> r) {
                               std::lock_guard lock(mutex);
                               results.push_back(std::move(r));
                           });
    };
    std::thread first(publisher, "First"), second(publisher, "Second");
    go = true;
    first.join();
    second.join();
    // The predicate takes the lock and gives it back between turns. Holding it across the whole
    // pump would keep a completion from adding its result.
    PublishHarness::pumpUntil([&] {
        std::lock_guard lock(mutex);
        return results.size() == 2;
    });
    ASSERT_EQ(results.size(), 2u);
    // The refused one answers at once, before the accepted run can finish.
    ASSERT_FALSE(results[0].ok());
    EXPECT_EQ(results[0].error(), busyError());
    EXPECT_EQ(results[0].error().errorDescription(), "Another gallery is being published. Wait for it to finish.");
    ASSERT_TRUE(results[1].ok()) << results[1].error().errorDescription();
    // One gallery zone for two calls. The RunnerTest zone made in SetUp is not part of this count.
    EXPECT_EQ(h.privateZones().size(), 1u);
    EXPECT_FALSE(h.service->isPublishing());
}

TEST_F(CloudKitPublishServiceTest, AnEmptySelectionAnswersAtOnceWithoutTouchingTheCloud) {
    auto& h = *harness;
    std::optional<Result<PublishedGalleryEntry, PublishError>> result;
    h.service->publish("Nothing", {}, PublishSizeOption::web, PublishLinkAccess::anyoneWithLink,
                       PublishDestination::iCloudShare, nullptr, [&](auto r) { result = std::move(r); });
    ASSERT_TRUE(result);  // on the main thread the completion runs before publish returns
    EXPECT_EQ(result->error(), PublishError::underlying("There are no photos to publish."));
    EXPECT_FALSE(h.service->isPublishing());
    EXPECT_TRUE(h.recorder->modifies().empty());
}

TEST_F(CloudKitPublishServiceTest, AccountProblemsStopTheRunBeforeAnyExport) {
    auto& h = *harness;
    // Account states fall into two groups: no usable account reads as not signed in, while a state
    // that is temporary or unknown reads as a network problem.
    const struct {
        cloud::AccountStatus status;
        PublishError expected;
    } cases[] = {
        {cloud::AccountStatus::noAccount, PublishError::notSignedIn()},
        {cloud::AccountStatus::restricted, PublishError::notSignedIn()},
        {cloud::AccountStatus::temporarilyUnavailable, PublishError::network()},
        {cloud::AccountStatus::couldNotDetermine, PublishError::network()},
    };
    for (const auto& c : cases) {
        h.status = c.status;
        auto outcome = h.publish("Trip", h.photos(2));
        ASSERT_TRUE(outcome.result && !outcome.result->ok());
        EXPECT_EQ(outcome.result->error(), c.expected) << static_cast<int>(c.status);
        EXPECT_TRUE(outcome.progress.empty());  // nothing was exported
        EXPECT_FALSE(h.service->isPublishing());  // a run that ends at once still frees the slot

        std::optional<Result<void, PublishError>> checked;
        // checkAccount must give the same error as a full publish for the same status. Its answer
        // may come later, hence the pump.
        h.service->checkAccount([&](Result<void, PublishError> r) { checked = r; });
        PublishHarness::pumpUntil([&] { return checked.has_value(); });
        ASSERT_TRUE(checked && !checked->ok());
        EXPECT_EQ(checked->error(), c.expected);
    }
    EXPECT_TRUE(h.privateZones().empty());
    // The status lookup itself can fail as well. This error has to map to the same result as
    // having no account.
    h.status = CloudError(ErrorCode::notAuthenticated);
    std::optional<Result<void, PublishError>> checked;
    h.service->checkAccount([&](Result<void, PublishError> r) { checked = r; });
    PublishHarness::pumpUntil([&] { return checked.has_value(); });
    EXPECT_EQ(checked->error(), PublishError::notSignedIn());
    h.status = cloud::AccountStatus::available;
    // Without the reset, the previous answer would end the pump at once and be taken for the new
    // one.
    checked.reset();
    h.service->checkAccount([&](Result<void, PublishError> r) { checked = r; });
    PublishHarness::pumpUntil([&] { return checked.has_value(); });
    EXPECT_TRUE(checked->ok());
}

TEST_F(CloudKitPublishServiceTest, PhotosThatFailToExportAreLeftOutAndAllFailingFailsTheRun) {
    auto& h = *harness;
    const auto dir = h.work.path();
    auto outcome = h.publish("Trip", {dir / "a.jpg", dir / "broken.jpg", dir / "c.jpg"});
    ASSERT_TRUE(outcome.result && outcome.result->ok());
    EXPECT_EQ(outcome.result->value().photoCount, 2);
    const PublishExporter::ExportError expected{PublishExporter::ExportError::Kind::cannotDecode, dir / "broken.jpg", {}};
    bool reported = false;
    // The index is the position in the selection as passed in, so broken.jpg is 1 even though it
    // is left out of the gallery.
    for (const auto& event : outcome.progress)
        if (event.index == 1 && event.phase == PublishPhase::failed(expected.errorDescription())) reported = true;
    EXPECT_TRUE(reported);

    outcome = h.publish("Trip", {dir / "broken1.jpg", dir / "broken2.jpg"});
    ASSERT_TRUE(outcome.result && !outcome.result->ok());
    // When no photo can be exported, the run reports the error of the first one: broken1.jpg, not
    // broken2.jpg.
    const PublishExporter::ExportError first{PublishExporter::ExportError::Kind::cannotDecode, dir / "broken1.jpg", {}};
    EXPECT_EQ(outcome.result->error(), PublishError::underlying(first.errorDescription()));
    EXPECT_EQ(h.privateZones().size(), 1u);  // only the first gallery
}

TEST_F(CloudKitPublishServiceTest, CancelWhileIdleLogsNothingAndTheNextPublishRuns) {
    auto& h = *harness;
    // A cancel with no run going must leave no request behind, or the publish below would end as
    // cancelled.
    auto lines = test::bufferedLogLines([&] { h.service->cancel(); });
    EXPECT_FALSE(anyLineContains(lines, "cancelling asked for"));
    auto outcome = h.publish("Trip", h.photos(1));
    ASSERT_TRUE(outcome.result && outcome.result->ok());
}

TEST_F(CloudKitPublishServiceTest, ACancelDuringAWaitBetweenRetriesEndsTheRunAndDeletesTheZone) {
    auto& h = *harness;
    h.faults->inject(Operation::modifyRecords, Fault{3, "offline", std::nullopt});
    // Cancelling from inside the sleeper puts the cancel exactly in the wait between two tries,
    // with no dependence on timing.
    h.sleeper->onSleep = [&h] { h.service->cancel(); };
    auto outcome = h.publish("Trip", h.photos(2));
    ASSERT_TRUE(outcome.result && !outcome.result->ok());
    EXPECT_EQ(outcome.result->error(), PublishError::cancelled());
    // One wait and no more: the run notices the cancel after it and does not go on to further
    // retries.
    EXPECT_EQ(h.sleeper->delays().size(), 1u);
    EXPECT_TRUE(h.privateZones().empty());
}

// MARK: - the record runner

TEST_F(CloudKitPublishServiceTest, TransientErrorsAreRetriedThreeTimesThenThrown) {
    auto& h = *harness;
    std::map<std::string, std::size_t> names;
    auto records = photoRecords(1, names);
    auto db = h.container->privateCloudDatabase();
    // Four faults use up the first attempt and its three retries. That makes four requests with
    // three waits between them, each of 2 seconds because the error names no wait of its own.
    h.faults->inject(Operation::modifyRecords, Fault{3, "offline", std::nullopt}, 4);
    std::optional<PublishFailure> failure;
    auto lines = test::bufferedLogLines([&] { failure = failureOf([&] { h.service->runModify(*db, records, {}, nullptr); }); });
    ASSERT_TRUE(failure && failure->cloudError());
    EXPECT_EQ(failure->cloudError()->code, 3);
    EXPECT_EQ(h.recorder->modifies().size(), 4u);
    EXPECT_EQ(h.sleeper->delays(), (std::vector<double>{2, 2, 2}));
    for (int retry = 1; retry <= 3; ++retry)
        EXPECT_TRUE(anyLineContains(lines, "📡 PUBLISH: transient error, trying again in 2s (attempt " +
                                               std::to_string(retry) + "/3)"));

    // Three failures and then success: the records are saved.
    h.recorder->forget();
    // One fault fewer than there are attempts: three requests fail, and the fourth, the last one
    // allowed, saves the record.
    h.faults->inject(Operation::modifyRecords, Fault{4, "", std::nullopt}, 3);
    auto saved = h.service->runModify(*db, records, {}, nullptr);
    EXPECT_EQ(saved.completedIDs.size(), 1u);
    EXPECT_EQ(h.recorder->modifies().size(), 4u);
}

TEST_F(CloudKitPublishServiceTest, TheServersWaitIsHonouredUpToThirtySeconds) {
    auto& h = *harness;
    std::map<std::string, std::size_t> names;
    auto records = photoRecords(1, names);
    auto db = h.container->privateCloudDatabase();

    // The third value is the wait the server asks for. It replaces the usual 2 seconds and is
    // passed to the sleeper unrounded; only the log line shows it as 12.
    h.faults->inject(Operation::modifyRecords, Fault{7, "slow down", 12.4});
    auto lines = test::bufferedLogLines([&] { (void)h.service->runModify(*db, records, {}, nullptr); });
    EXPECT_EQ(h.sleeper->delays(), (std::vector<double>{12.4}));
    EXPECT_TRUE(anyLineContains(lines, "trying again in 12s (attempt 1/3)"));

    h.recorder->forget();
    // 45 seconds is over the limit, so the runner neither waits nor shortens the wait: it throws
    // after a single request.
    h.faults->inject(Operation::modifyRecords, Fault{7, "much later", 45});
    auto failure = failureOf([&] { h.service->runModify(*db, records, {}, nullptr); });
    ASSERT_TRUE(failure && failure->cloudError());
    EXPECT_EQ(failure->cloudError()->code, 7);
    EXPECT_EQ(h.recorder->modifies().size(), 1u);

    // Not transient: thrown as it came, unmapped.
    h.recorder->forget();
    h.faults->inject(Operation::modifyRecords, Fault{14, "changed", std::nullopt});
    failure = failureOf([&] { h.service->runModify(*db, records, {}, nullptr); });
    ASSERT_TRUE(failure && failure->cloudError());
    EXPECT_EQ(failure->cloudError()->code, 14);
    EXPECT_EQ(h.recorder->modifies().size(), 1u);
    // Clearing the recorder does not clear the sleeper, so the one delay is still the 12.4 from
    // the first case. Neither later failure caused a wait.
    EXPECT_EQ(h.sleeper->delays().size(), 1u);
}

TEST_F(CloudKitPublishServiceTest, DeletingRecordsThatAreGoneCountsAsDone) {
    auto db = harness->container->privateCloudDatabase();
    // These records were never saved, so the server has nothing to delete. Counting them as
    // completed lets a deletion be repeated without failing on what is already gone.
    const std::vector<cloud::RecordID> gone{cloud::RecordID("never-1", zone), cloud::RecordID("never-2", zone)};
    auto result = harness->service->runModify(*db, {}, gone, nullptr);
    EXPECT_EQ(result.completedIDs, gone);
}

// MARK: - chunked upload

TEST_F(CloudKitPublishServiceTest, PhotoRecordsGoInSlicesThatShrinkWhenTooLarge) {
    auto& h = *harness;
    auto db = h.container->privateCloudDatabase();
    std::map<std::string, std::size_t> names;
    auto records = photoRecords(12, names);
    std::vector<test::ProgressEvent> progress;
    auto report = [&](std::size_t index, PublishPhase phase) { progress.push_back({index, phase}); };

    auto saved = h.service->uploadPhotoRecords(*db, records, names, report, false);
    // Slices hold at most five records, so 12 go as 5, 5 and 2.
    EXPECT_EQ(h.recorder->saveSizes("Photo"), (std::vector<std::size_t>{5, 5, 2}));
    ASSERT_EQ(saved.size(), 12u);
    // The saved names come back in the order of the records, across slice borders.
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(saved[i], records[i].recordID().recordName);
    EXPECT_EQ(std::count_if(progress.begin(), progress.end(), [](auto& e) { return e.phase == PublishPhase::done(); }), 12);

    h.recorder->forget();
    names.clear();
    records = photoRecords(12, names);
    h.faults->inject(Operation::modifyRecords, Fault{27, "too large", std::nullopt});
    std::vector<std::string> lines = test::bufferedLogLines([&] { saved = h.service->uploadPhotoRecords(*db, records, names, report, false); });
    // The first 5 is the refused request. The limit is then halved with the remainder dropped, 5
    // to 2, and all 12 records go in six slices of 2. The limit does not grow back during the
    // upload.
    EXPECT_EQ(h.recorder->saveSizes("Photo"), (std::vector<std::size_t>{5, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(saved.size(), 12u);
    EXPECT_TRUE(anyLineContains(lines, "📡 PUBLISH: limitExceeded → chunk cut to 2"));

    // A single record still too large fails the upload, and that photo.
    h.recorder->forget();
    names.clear();
    records = photoRecords(3, names);
    progress.clear();
    // Three faults refuse three requests in a row. It is the limit that is halved, not the slice
    // just sent: limits of 5, 2 and 1 give slices of 3, 2 and 1 from three records. A slice of one
    // cannot shrink, so the error is thrown.
    h.faults->inject(Operation::modifyRecords, Fault{27, "too large", std::nullopt}, 3);
    auto failure = failureOf([&] { h.service->uploadPhotoRecords(*db, records, names, report, true); });
    ASSERT_TRUE(failure && failure->cloudError());
    EXPECT_EQ(failure->cloudError()->code, 27);
    EXPECT_EQ(h.recorder->saveSizes("Photo"), (std::vector<std::size_t>{3, 2, 1}));
    ASSERT_FALSE(progress.empty());
    // The last refused slice held just the first record, so photo 0 is the one reported as failed.
    EXPECT_EQ(progress.back().index, 0u);
    EXPECT_EQ(progress.back().phase.kind, PublishPhase::Kind::failed);
}

TEST_F(CloudKitPublishServiceTest, AFailedSliceMarksItsPhotosWithTheirOwnErrors) {
    auto& h = *harness;
    auto db = h.container->privateCloudDatabase();
    std::map<std::string, std::size_t> names;
    auto records = photoRecords(7, names);
    // The second slice: one record over quota, the others caught up in the atomic batch.
    h.faults->injectForItem(Operation::modifyRecords, records[6].recordID().recordName, Fault{25, "full", std::nullopt});
    // Keeps the latest phase of a photo, since a later report overwrites an earlier one.
    std::map<std::size_t, PublishPhase> last;
    auto failure = failureOf([&] {
        h.service->uploadPhotoRecords(*db, records, names, [&](std::size_t i, PublishPhase p) { last[i] = p; }, false);
    });
    ASSERT_TRUE(failure);
    // The quota error of the one record must decide the outcome of the whole upload, not the
    // errors of records that merely shared its batch.
    EXPECT_EQ(CloudKitPublishService::mapError(*failure), PublishError::quotaExceeded());
    // Photos 0 to 4 went up in the first slice and stay done when the second slice, photos 5 and
    // 6, fails.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(last[i], PublishPhase::done()) << i;
    EXPECT_EQ(last[6], PublishPhase::failed(PublishError::quotaExceeded().errorDescription()));
    // Photo 5 failed only because it shared the atomic batch with photo 6, so it must not carry
    // the quota text as its own. The test checks just that it is marked as failed.
    EXPECT_EQ(last[5].kind, PublishPhase::Kind::failed);
}

// MARK: - rollback of public records

TEST_F(CloudKitPublishServiceTest, PublicRollbackDeletesInSlicesOf400AndStopsAtTheFirstFailure) {
    auto& h = *harness;
    std::vector<cloud::RecordID> ids;
    // None of these records exists. Deleting missing records counts as done, so the rollback can
    // run through all 850 without saving them first.
    for (int i = 0; i < 850; ++i) ids.emplace_back("gone-" + std::to_string(i));
    h.service->setSavedPublicRecordIDsForTesting(ids);
    auto lines = test::bufferedLogLines([&] { h.service->rollbackPublicRecords("why"); });
    // Counts only requests to the public database, so work on the private one cannot blur the
    // slice sizes.
    auto deletes = [&] {
        std::vector<std::size_t> sizes;
        for (const auto& m : h.recorder->modifies())
            if (m.scope == cloud::DatabaseScope::publicScope) sizes.push_back(m.deletes);
        return sizes;
    };
    EXPECT_EQ(deletes(), (std::vector<std::size_t>{400, 400, 50}));
    EXPECT_TRUE(anyLineContains(lines, "↩️ PUBLISH WEB: rollback — deleting 850 records from the public database (why)"));

    h.recorder->forget();
    // The fault is set as the second request is about to go out, so the first 400 are deleted and
    // the next 400 fail.
    h.recorder->beforeModify = [&h](const cloud::ModifyRequest&) {
        if (h.recorder->modifies().size() == 2) h.faults->inject(Operation::modifyRecords, Fault{6, "down", std::nullopt});
    };
    // The list of IDs is not set again: the rollback above leaves it in place, so the same 850 are
    // tried once more.
    lines = test::bufferedLogLines([&] { h.service->rollbackPublicRecords("why"); });
    // The failed slice is not retried and the last 50 are never asked for.
    EXPECT_EQ(deletes(), (std::vector<std::size_t>{400, 400}));
    EXPECT_TRUE(anyLineContains(lines, "⚠️ PUBLISH WEB: rollback incomplete — down"));
}

// One record refused in an atomic slice keeps the whole slice online: the log must say so,
// since nothing else shows records that the failed publication left behind.
TEST_F(CloudKitPublishServiceTest, APartlyFailedPublicRollbackLogsWhatStaysOnline) {
    auto& h = *harness;
    auto publicDatabase = h.container->database(cloud::DatabaseScope::publicScope);
    cloud::ModifyRequest save;
    std::vector<cloud::RecordID> ids;
    for (int i = 0; i < 3; ++i) {
        ids.emplace_back("left-" + std::to_string(i));
        save.recordsToSave.emplace_back("Photo", ids.back());
    }
    // Saved straight to the database, so the service knows nothing of these records until their
    // IDs are handed to it below.
    ASSERT_FALSE(publicDatabase->modifyRecordsBlocking(save).error);
    // Looks up whatever ids holds at the time of the call, so the ID added later is included. A
    // record that cannot be fetched counts as not online.
    auto online = [&] {
        std::size_t count = 0;
        for (const auto& item : publicDatabase->fetchRecordsBlocking(ids)) count += item.result ? 1 : 0;
        return count;
    };

    // The fault is tied to left-1 alone. Since the slice is atomic, the refusal keeps left-0 and
    // left-2 from being deleted too.
    h.faults->injectForItem(Operation::modifyRecords, "left-1", Fault{10, "not yours", std::nullopt});
    h.service->setSavedPublicRecordIDsForTesting(ids);
    auto lines = test::bufferedLogLines([&] { h.service->rollbackPublicRecords("why"); });
    EXPECT_EQ(online(), 3u);
    // The count covers the whole slice, 3 and not 1, while the reason is that of the refused
    // record.
    EXPECT_TRUE(anyLineContains(lines, "⚠️ PUBLISH WEB: rollback incomplete — 3 records stay in the public database: not yours"));

    // A rollback that deletes them all, a record never saved among them, logs nothing more.
    ids.emplace_back("never-saved");
    // The fault was used up by the first rollback, so left-1 can be deleted this time.
    h.service->setSavedPublicRecordIDsForTesting(ids);
    lines = test::bufferedLogLines([&] { h.service->rollbackPublicRecords("why"); });
    EXPECT_EQ(online(), 0u);
    EXPECT_FALSE(anyLineContains(lines, "rollback incomplete"));
}

}  // namespace
}  // namespace vt
