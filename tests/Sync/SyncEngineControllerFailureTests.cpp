// SPDX-License-Identifier: GPL-3.0-or-later
// Refused saves, sorted by their error code, with faults injected below the engines.
#include "EngineControllerFixture.h"

namespace vt::test {
namespace {

using Change = cloud::PendingRecordZoneChange;
using Fault = cloud::FaultInjectingBackend::Fault;
using Operation = cloud::FaultInjectingBackend::Operation;

// Starts the engines before each test, so that a test body only has to stage a value, set up a
// refusal and send. Two tests skip the injected faults and hand the controller its result
// directly.
class SaveFailureTest : public EngineControllerTest {
protected:
    void SetUp() override {
        EngineControllerTest::SetUp();
        startAndSettle();
    }
    // One send, with its log lines.
    std::vector<std::string> send() {
        // settle() runs inside the capture, so that lines logged while the result of the send is
        // handled are counted too.
        return bufferedLogLines([&] {
            controller->sendNow();
            settle();
        });
    }
    // The fault is tied to the record's name, so other records in the same request are not refused
    // by it. With times = n the next n saves of that record fail and the one after them goes
    // through.
    void failNextSaves(const std::string& recordName, int code, int times = 1) {
        faults->injectForItem(Operation::modifyRecords, recordName, Fault{code, {}, {}}, times);
    }

    const UUID folder = uuid(1);
    const UUID photo = uuid(11);
    const cloud::RecordID photoID = inLibrary(VTAssetID::assetRecordName(photo));
};

TEST_F(SaveFailureTest, APassingFailureChangesNothingAndTheNextSendSaves) {
    queuePhoto(photo, folder);
    // A single refusal: the second send() finds no fault left and saves the photo from the value
    // that is still staged.
    failNextSaves(photoID.recordName, 7);
    const auto lines = send();
    // The "save failed" line belongs to refusals that are final. A passing one must leave both the
    // pending change and the staged value, because the next record is built from that value.
    EXPECT_EQ(loggedCount(lines, "save failed"), 0u);
    EXPECT_TRUE(isPendingSave(photoID));
    EXPECT_TRUE(staging->asset(photo));
    EXPECT_TRUE(assetSaved.empty() && assetFailed.empty());
    EXPECT_TRUE(applier->applied().empty());

    send();
    EXPECT_TRUE(serverRecord(photoID));
    EXPECT_FALSE(staging->asset(photo));
    EXPECT_EQ(assetSaved.size(), 1u);
}

// A send the engine scheduled by itself fails for a passing reason, for the photo alone or for
// its whole request: the failure is shown, a fetch that completes meanwhile does not report the
// sync done, and once the engine's own retry saves the photo it is.
TEST_F(SaveFailureTest, APassingFailureIsShownUntilTheEnginesRetrySavesThePhoto) {
    const Fault ended{4, "the server ended the session", {}};
    for (const bool wholeRequest : {false, true}) {
        SCOPED_TRACE(wholeRequest ? "the whole request" : "the photo alone");
        // Each round needs a photo of its own. The first round's photo ends up on the server, and
        // the check that the save has failed would trip over it.
        const UUID id = uuid(wholeRequest ? 21 : 20);
        const auto recordID = inLibrary(VTAssetID::assetRecordName(id));
        // The same error arrives by two routes, once as the result of the whole request and once
        // as the result of a single record. Both have to end in the same shown failure.
        if (wholeRequest) faults->inject(Operation::modifyRecords, ended);
        else faults->injectForItem(Operation::modifyRecords, recordID.recordName, ended);
        queuePhoto(id, folder);
        // There is no sendNow() here. Moving the clock one second lets the engine's own scheduled
        // send run into the fault.
        clock.advance(1.0);
        settle();
        ASSERT_FALSE(serverRecord(recordID));
        auto last = seenActivities().back();
        EXPECT_EQ(last.kind, Activity::Kind::failed);
        EXPECT_NE(last.message.find("the server ended the session"), std::string::npos) << last.message;

        // The fetch itself succeeds, which would normally end in an idle activity. While the photo
        // is still unsent, that must not replace the failure on show.
        EXPECT_EQ(controller->fetchNow(), FetchOutcome::fetched);
        settle();
        EXPECT_EQ(seenActivities().back().kind, Activity::Kind::failed) << "a fetch reported the failed send done";
        EXPECT_TRUE(isPendingSave(recordID));

        // Another second lets the engine's retry run, again without sendNow(). The fault is used
        // up, so the photo is saved and the activity goes back to idle.
        clock.advance(1.0);
        settle();
        EXPECT_TRUE(serverRecord(recordID));
        EXPECT_EQ(seenActivities().back().kind, Activity::Kind::idle);
    }
}

TEST_F(SaveFailureTest, APhotoInConflictGoesDownstreamAsTheServerHasItAndIsNotOverwritten) {
    queuePhoto(photo, folder, "mine.jpg");
    // The competing record carries no fileName, which tells the two apart afterwards: if the field
    // is absent on the server, "mine.jpg" was not written over it.
    faults->competingSave(photoID, "VTAsset");
    send();
    const auto server = serverRecord(photoID);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->get<std::string>("fileName"), nullptr);  // the stale value did not land

    // The conflict base keeps the server's copy with its change tag. A later record for the photo
    // starts from it, since a save on an outdated tag would be refused again.
    const auto base = controller->conflictBase(photoID);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->recordChangeTag(), server->recordChangeTag());
    // Marked as a conflict, so the applier queues the photo again once it has decided.
    EXPECT_TRUE(applier->applied().empty());
    const auto applied = applier->conflicts();
    ASSERT_EQ(applied.size(), 1u);
    ASSERT_EQ(applied[0].records.size(), 1u);
    EXPECT_EQ(applied[0].records[0].recordID(), photoID);
    EXPECT_EQ(applied[0].scope, cloud::DatabaseScope::privateScope);
    // The photo is neither staged nor pending while the applier decides; sending the same value
    // again on the new tag would overwrite the server's copy. A conflict is not a failure either,
    // so assetFailed stays empty.
    EXPECT_FALSE(staging->asset(photo));
    EXPECT_FALSE(isPendingSave(photoID));
    EXPECT_TRUE(assetFailed.empty());

    // Once the applier has decided, the photo comes back with a record built on the server's tag.
    queuePhoto(photo, folder, "decided.jpg");
    send();
    const auto saved = serverRecord(photoID);
    ASSERT_TRUE(saved && saved->get<std::string>("fileName"));
    EXPECT_EQ(*saved->get<std::string>("fileName"), "decided.jpg");
    // The successful save uses up the base, so the table does not grow with conflicts that are
    // settled.
    EXPECT_EQ(controller->conflictBaseCount(), 0u);
    EXPECT_EQ(assetSaved.size(), 1u);
}

// A folder is treated differently from a photo: its save stays pending and goes out again without
// waiting for a decision, though the server's copy is still passed to the applier.
TEST_F(SaveFailureTest, AFolderInConflictIsSentAgainOnTheServersCopy) {
    const cloud::RecordID folderID = inLibrary(VTAssetID::folderRecordName(folder));
    staging->setFolder(folder, folderValue(folder, "Mine"));
    controller->queueFolderSave(folder);
    faults->competingSave(folderID, "VTFolder");
    send();
    ASSERT_EQ(applier->appliedNames(), std::vector<std::string>{folderID.recordName});
    EXPECT_TRUE(isPendingSave(folderID));
    auto& engine = *controller->privateEngine();
    // recordToSave() lays the staged value over the server's copy, so the record carries the
    // server's tag together with the local name "Mine". With the old tag the second send would end
    // in the same conflict.
    auto next = controller->recordToSave(folderID, engine);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->recordChangeTag(), serverRecord(folderID)->recordChangeTag());
    ASSERT_TRUE(next->get<std::string>("displayName"));
    EXPECT_EQ(*next->get<std::string>("displayName"), "Mine");

    send();
    EXPECT_EQ(*serverRecord(folderID)->get<std::string>("displayName"), "Mine");
    EXPECT_EQ(foldersSaved, std::vector<UUID>{folder});
}

TEST_F(SaveFailureTest, AConflictWithoutTheServersCopyDropsTheSave) {
    queuePhoto(photo, folder);
    // The injected error carries no server record. Without one there is no tag to build the next
    // save on, so no base is stored and the photo is reported as failed.
    failNextSaves(photoID.recordName, 14);
    const auto lines = send();
    EXPECT_FALSE(isPendingSave(photoID));
    EXPECT_TRUE(applier->applied().empty());
    EXPECT_EQ(controller->conflictBaseCount(), 0u);
    EXPECT_EQ(loggedCount(lines, "save failed"), 0u);
    // Nothing will send the staged value again: it must not hold one of the core's photo slots.
    EXPECT_FALSE(staging->asset(photo));
    EXPECT_EQ(assetFailed, std::vector<UUID>{photo});
}

TEST_F(SaveFailureTest, AValueStagedWhileTheOlderOneWasInFlightIsStillSent) {
    namespace ev = cloud::sync_event;
    auto& engine = *controller->privateEngine();
    queuePhoto(photo, folder, "older.jpg");
    // Building the record by hand stands for a send under way: the record holds "older.jpg" while
    // "newer.jpg" replaces it in the staging table.
    auto inFlight = controller->recordToSave(photoID, engine);
    ASSERT_TRUE(inFlight);
    queuePhoto(photo, folder, "newer.jpg");
    // The event confirms the older record. Clearing the staged value on any confirmation would
    // lose "newer.jpg", so the controller has to notice that what was saved is not what is staged
    // now.
    controller->handleEvent(cloud::SyncEngineEvent(ev::SentRecordZoneChanges{{*inFlight}, {}, {}, {}}), engine);

    ASSERT_TRUE(staging->asset(photo));
    EXPECT_EQ(staging->asset(photo)->fileName, "newer.jpg");
    EXPECT_TRUE(isPendingSave(photoID));
    EXPECT_TRUE(assetSaved.empty());  // the core hears of the photo once its newest value is saved

    send();
    const auto saved = serverRecord(photoID);
    ASSERT_TRUE(saved && saved->get<std::string>("fileName"));
    EXPECT_EQ(*saved->get<std::string>("fileName"), "newer.jpg");
    EXPECT_FALSE(staging->asset(photo));
    EXPECT_EQ(assetSaved.size(), 1u);
}

TEST_F(SaveFailureTest, AFullQuotaIsReportedAndHoldsAutomaticSendsButKeepsTheSave) {
    queuePhoto(photo, folder);
    failNextSaves(photoID.recordName, 25);
    const auto lines = send();
    EXPECT_EQ(loggedCount(lines, "☁️ Sync: cloud store quota used up — sending suspended"), 1u);
    const auto seen = seenActivities();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), Activity::failed("Cloud storage full")), 1);
    EXPECT_TRUE(isPendingSave(photoID));
    EXPECT_TRUE(staging->asset(photo));
    EXPECT_TRUE(assetFailed.empty());

    auto& engine = *controller->privateEngine();
    // The two contexts differ only in their reason. The hold refuses a batch to the scheduled one
    // and still gives one to a send that was asked for.
    const cloud::SendChangesContext scheduled{cloud::SyncReason::scheduled, {}};
    const cloud::SendChangesContext asked{cloud::SyncReason::explicitly, {}};
    EXPECT_FALSE(controller->nextRecordZoneChangeBatch(scheduled, engine));
    EXPECT_TRUE(controller->nextRecordZoneChangeBatch(asked, engine));
    // After 899 seconds the hold is still on; 2 more make 901, and it is over. The limit therefore
    // lies between those two points.
    clock.advance(899);
    settle();
    EXPECT_FALSE(controller->nextRecordZoneChangeBatch(scheduled, engine));
    clock.advance(2);
    settle();
    // Either outcome shows that the hold has ended: the engine may already have sent the photo
    // during settle(), which leaves nothing to batch, or the batch is offered again.
    EXPECT_TRUE(serverRecord(photoID) || controller->nextRecordZoneChangeBatch(scheduled, engine));
}

TEST_F(SaveFailureTest, AMissingZoneIsCreatedAgainAndTheSaveRetried) {
    queuePhoto(photo, folder);
    failNextSaves(photoID.recordName, 26);
    const auto lines = send();
    const std::size_t missing = firstLine(lines, "☁️ Sync: zone missing — making it again and trying again");
    const std::size_t queued = firstLine(lines, "☁️ Sync: zone VantrelLibrary queued to be made");
    ASSERT_NE(missing, std::string::npos);
    ASSERT_NE(queued, std::string::npos);
    // The refusal is noticed first and the zone queued because of it. The single pending database
    // change is that creation, which the next send carries out along with the photo's save.
    EXPECT_LT(missing, queued);
    EXPECT_TRUE(isPendingSave(photoID));
    EXPECT_EQ(controller->privateEngine()->state().pendingDatabaseChanges().size(), 1u);

    send();
    EXPECT_TRUE(serverRecord(photoID));
    EXPECT_EQ(assetSaved.size(), 1u);
}

TEST_F(SaveFailureTest, AnyOtherRefusalIsFinalAndOnlyTheRecordsOwnCallbackRuns) {
    struct Case {
        std::string name;
        bool isPhoto;
    };
    const UUID other = uuid(12);
    staging->setFolder(folder, folderValue(folder));
    controller->queueFolderSave(folder);
    queuePhoto(other, folder);
    const Case cases[] = {{VTAssetID::folderRecordName(folder), false}, {VTAssetID::assetRecordName(other), true}};
    // A folder and a photo get the same refusal in one send, to show that the outcome is sorted
    // per record. Both leave the queue, but only the photo has a failure callback to run, and the
    // proxy's must stay silent.
    for (const auto& c : cases) failNextSaves(c.name, 12);
    const auto lines = send();
    for (const auto& c : cases) {
        EXPECT_EQ(loggedCount(lines, "☁️ Sync: save failed (" + c.name + ") — "), 1u) << c.name;
        EXPECT_FALSE(isPendingSave(inLibrary(c.name))) << c.name;
    }
    EXPECT_EQ(assetFailed, std::vector<UUID>{other});
    EXPECT_TRUE(proxyFailed.empty());
    EXPECT_TRUE(foldersSaved.empty());
}

TEST_F(SaveFailureTest, ASaveRefusedAgainAndAgainIsGivenUpAfterFiveRetries) {
    queuePhoto(photo, folder);
    // Six refusals for five retries: attempts 1 to 5 each log the missing zone and keep the save
    // pending, and the sixth is handled as a final refusal although its code is the same.
    failNextSaves(photoID.recordName, 26, 6);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const auto lines = send();
        EXPECT_EQ(loggedCount(lines, "zone missing"), 1u) << attempt;
        EXPECT_TRUE(isPendingSave(photoID)) << attempt;
    }
    EXPECT_TRUE(assetFailed.empty());
    const auto sixth = send();
    EXPECT_EQ(loggedCount(sixth, "zone missing"), 0u);
    EXPECT_EQ(loggedCount(sixth, "☁️ Sync: save failed (" + photoID.recordName + ") — "), 1u);
    EXPECT_FALSE(isPendingSave(photoID));
    EXPECT_EQ(assetFailed, std::vector<UUID>{photo});
}

TEST_F(SaveFailureTest, TheQuotaRetriesAreCountedTooAndASaveResetsTheCount) {
    queuePhoto(photo, folder);
    // Five quota refusals use up the five retries, and the sixth send succeeds because the faults
    // have run out.
    failNextSaves(photoID.recordName, 25, 5);
    for (int attempt = 1; attempt <= 5; ++attempt) send();
    send();  // saved: the count starts again
    EXPECT_TRUE(serverRecord(photoID));
    queuePhoto(photo, folder);
    // Had the count survived the save, this refusal would be the sixth and final: the photo would
    // leave the queue and assetFailed would name it.
    failNextSaves(photoID.recordName, 25, 1);
    send();
    EXPECT_TRUE(isPendingSave(photoID));
    EXPECT_TRUE(assetFailed.empty());
}

TEST_F(SaveFailureTest, TheTwoHundredFiftySeventhConflictBaseEmptiesTheTableFirst) {
    auto& engine = *controller->privateEngine();
    // Calls the failure handler directly, with a different folder for each n, so that each call
    // adds one base. The error needs a server record, because without one no base is stored.
    auto conflict = [&](int n) {
        const cloud::RecordID id = inLibrary(VTAssetID::folderRecordName(uuid(1000 + n)));
        cloud::CloudError error(cloud::ErrorCode::serverRecordChanged);
        error.serverRecord = std::make_shared<cloud::Record>("VTFolder", id);
        controller->handleFailedRecordSave(cloud::Record("VTFolder", id), error, engine);
    };
    for (int n = 0; n < 256; ++n) conflict(n);
    EXPECT_EQ(controller->conflictBaseCount(), 256u);
    // The table holds 256 bases, from uuid(1000) to uuid(1255). One more does not make 257: the
    // table is emptied first and then takes uuid(1256), which leaves a count of 1.
    conflict(256);
    EXPECT_EQ(controller->conflictBaseCount(), 1u);
    EXPECT_TRUE(controller->conflictBase(inLibrary(VTAssetID::folderRecordName(uuid(1256)))));
    // Stopping also clears the bases, so none of them carries over into the next run.
    controller->stop();
    EXPECT_EQ(controller->conflictBaseCount(), 0u);
}

}  // namespace
}  // namespace vt::test
