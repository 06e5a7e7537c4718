// SPDX-License-Identifier: GPL-3.0-or-later
#include "OriginalsTestDevice.h"

#include "SharedFolders/Originals/OriginalFilePlacement.h"
#include "SharedFolders/Originals/OriginalRecordStore.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace vt::test {
namespace {

using cloud::DatabaseScope;
using cloud::ZoneID;
// The owner of a zone reaches it through the private database, and a participant reaches the same
// zone through the shared one. Tests must pair the scope with the matching zone ID: no owner name
// for the owner, the owner's record name for the others.
constexpr auto privateDB = DatabaseScope::privateScope;
constexpr auto sharedDB = DatabaseScope::sharedScope;

// Asks the server directly for the record whose name is derived from the asset ID, so it does not
// depend on what the device has synced. An empty answer and a failed item both count as absent.
bool payloadExists(OriginalsTestDevice& device, DatabaseScope scope, const ZoneID& zone, const UUID& asset) {
    auto found = device.container->database(scope)->fetchRecordsBlocking(
        {cloud::RecordID(VTAssetID::originalPayloadRecordName(asset), zone)});
    return !found.empty() && found.front().result.ok();
}

// A failed fetch marks the test as failed but returns an empty list, so callers assert the size
// before they index into it.
std::vector<VTOriginalRequestRecord> requestsIn(OriginalsTestDevice& device, DatabaseScope scope, const ZoneID& zone) {
    auto listed = OriginalRecordStore::fetchRequests(zone, *device.container->database(scope));
    EXPECT_TRUE(listed);
    return listed ? *listed : std::vector<VTOriginalRequestRecord>{};
}

// The requests kept on disk, as the next run reads them.
PendingOriginalRequestFile::Contents keptIn(const fs::path& file) {
    // Reads through a separate file object, so the result shows what is on disk and not what a
    // running exchange holds in memory.
    return PendingOriginalRequestFile(file, [](const std::string&) {}).load();
}

// Drops the keys and keeps only the decisions, which lets a test compare them with a one-element
// vector.
std::vector<PendingOriginalRequestFile::Answer> answersIn(const PendingOriginalRequestFile::Contents& contents) {
    std::vector<PendingOriginalRequestFile::Answer> answers;
    for (const auto& [key, answering] : contents.answering) answers.push_back(answering.answer);
    return answers;
}

// The error handed to a held save when it is let go, so that the save fails as it would without a
// network.
const cloud::CloudError offline(cloud::ErrorCode::networkUnavailable, "offline");

// ---- The user's own devices

class SameAccountTests : public ::testing::Test {
protected:
    // Must stay ahead of the devices, whose initializers use its path.
    TempDir root;
    // Both devices open the same account folder as the same user but have separate homes, so they
    // share the server's records and nothing on disk.
    OriginalsTestDevice studio{root.path() / "account", root.path() / "studio", "me"};
    OriginalsTestDevice laptop{root.path() / "account", root.path() / "laptop", "me"};
    const ZoneID library{VTSchema::libraryZoneName};
    // Payloads for library photos are expected in this zone, while their requests stay in the
    // library zone.
    const ZoneID proxies{std::string(VTSchema::libraryZoneName) + "-proxies"};
};

// Walks one request through its whole life: the laptop asks, the studio uploads and marks it
// fulfilled, the laptop saves the file and deletes the request, and the studio then deletes the
// payload. Each deliver call hands a device the changes the other one made, so their order is the
// order of the protocol.
TEST_F(SameAccountTests, AnotherDeviceAsksAndTheOriginalLandsBesideThePreviewThenEverythingIsCleanedUp) {
    const UUID photo = studio.addLibraryPhoto(VTSchema::libraryZoneName, "IMG_1.CR3", "raw bytes of the original");
    const auto copy = laptop.addCopy(VTSchema::libraryZoneName, cloud::defaultOwnerName, {{photo, "IMG_1.CR3"}}, true, true);
    const fs::path preview = laptop.copyDirectory(copy) / "IMG_1.heic";
    const fs::path original = laptop.copyDirectory(copy) / "IMG_1.CR3";

    ASSERT_TRUE(laptop.exchange->canRequestOriginal(preview));
    EXPECT_FALSE(studio.exchange->canRequestOriginal(studio.home / "Library/Trip/IMG_1.CR3"));  // the file is here
    laptop.exchange->requestOriginals({preview});
    // The request is written on the exchange's own queue; the checks below hold only once that
    // queue has run dry.
    laptop.settle();
    EXPECT_EQ(laptop.loggedContaining("📥 original: asked for 1 photos").size(), 1u);
    ASSERT_EQ(requestsIn(studio, privateDB, library).size(), 1u);
    // The laptop asked, yet the name reads Studio: the test devices report the same name, so it
    // cannot be used to tell them apart.
    EXPECT_EQ(requestsIn(studio, privateDB, library)[0].requesterName, "Studio");

    studio.deliver(privateDB, library);
    EXPECT_EQ(studio.loggedContaining("asked for by Studio — sending it (same account)").size(), 1u);
    // A request from the same account is answered at once and does not wait in the inbox for an
    // approval.
    EXPECT_TRUE(studio.inbox->requests().empty());
    EXPECT_TRUE(payloadExists(studio, privateDB, proxies, photo));
    ASSERT_EQ(requestsIn(studio, privateDB, library).size(), 1u);
    EXPECT_EQ(requestsIn(studio, privateDB, library)[0].state, VTOriginalRequestState::fulfilled);
    // The asset must be released once the upload is over, or it would go on showing as busy.
    EXPECT_TRUE(studio.inbox->busyAssetIDs.get().empty());

    // One delivery of the fulfilled request is enough: the laptop fetches the payload, writes the
    // file beside the preview and deletes the request.
    laptop.deliver(privateDB, library);
    EXPECT_EQ(readFile(original), "raw bytes of the original");
    EXPECT_TRUE(requestsIn(laptop, privateDB, library).empty());
    // With the original now beside it, the preview has nothing left to ask for.
    EXPECT_FALSE(laptop.exchange->canRequestOriginal(preview));
    // The payload arriving through sync afterwards leaves the saved file alone.
    laptop.deliver(privateDB, proxies);
    EXPECT_EQ(readFile(original), "raw bytes of the original");

    // The deleted request is the signal here: the studio sees it go and removes the payload it
    // uploaded for it.
    studio.deliver(privateDB, library);
    EXPECT_FALSE(payloadExists(studio, privateDB, proxies, photo));
    EXPECT_EQ(studio.loggedContaining("🧹 originals: deleted original of IMG_1.CR3 (delivered)").size(), 1u);
}

// Another device's request is on disk from the moment it is fetched until its original is on
// the server: an upload that did not finish (a quit, a crash, no network) goes again at the
// next start.
TEST_F(SameAccountTests, ARequestOfAnotherDeviceIsKeptUntilItsOriginalIsOnTheServer) {
    const fs::path kept = studio.home / "PendingOriginalRequests.json";
    // Replaces the exchange with one that keeps its requests in this file; the later call with the
    // same path stands for a restart.
    studio.makeExchange(kept);
    const UUID photo = studio.addLibraryPhoto(VTSchema::libraryZoneName, "IMG_3.CR3", "raw bytes");
    const auto copy = laptop.addCopy(VTSchema::libraryZoneName, cloud::defaultOwnerName, {{photo, "IMG_3.CR3"}}, true, true);
    laptop.exchange->requestOriginals({laptop.copyDirectory(copy) / "IMG_3.heic"});
    laptop.settle();

    // The hold must be in place before the delivery, or the upload could finish before anything
    // catches it.
    studio.held->hold(VTSchema::RecordType::originalPayload);
    // The last argument leaves out the wait for the queue, which could not finish while the
    // payload's save is held.
    studio.deliver(privateDB, library, false);
    // Only from here is it certain that the upload has begun and is stuck, so the file read next
    // shows the state in the middle of it.
    studio.held->waitForHeldSave();
    EXPECT_EQ(answersIn(keptIn(kept)), std::vector{PendingOriginalRequestFile::Answer::approved}) << "while it goes up";
    studio.held->letGo(offline);
    studio.settle();
    // A failed upload must leave the entry in place, since it is all the next start has to go by.
    EXPECT_EQ(answersIn(keptIn(kept)), std::vector{PendingOriginalRequestFile::Answer::approved}) << "after it failed";
    EXPECT_FALSE(payloadExists(studio, privateDB, proxies, photo));

    studio.makeExchange(kept);
    // Nothing is delivered to the new exchange, so the upload that follows can come only from the
    // kept file.
    studio.exchange->resumeAnswers();
    studio.settle();
    EXPECT_TRUE(payloadExists(studio, privateDB, proxies, photo));
    ASSERT_EQ(requestsIn(studio, privateDB, library).size(), 1u);
    EXPECT_EQ(requestsIn(studio, privateDB, library)[0].state, VTOriginalRequestState::fulfilled);
    // The entry goes only after the payload is up and the request is marked fulfilled.
    EXPECT_EQ(keptIn(kept).answering.size(), 0u);
}

// This device's own request, answered, is on disk from the moment its answer is fetched until
// the original is saved here: a download that did not happen (a quit right after the fetch, a
// crash, no network) happens at the next start, though the fetch moved past the answer.
TEST_F(SameAccountTests, AnAnsweredRequestIsKeptUntilItsOriginalIsSavedHere) {
    const fs::path kept = laptop.home / "PendingOriginalRequests.json";
    // Set before the request is made, so the answer that arrives later is kept in this file.
    laptop.makeExchange(kept);
    const UUID photo = studio.addLibraryPhoto(VTSchema::libraryZoneName, "IMG_4.CR3", "raw bytes of IMG_4");
    const auto copy = laptop.addCopy(VTSchema::libraryZoneName, cloud::defaultOwnerName, {{photo, "IMG_4.CR3"}}, true, true);
    const fs::path original = laptop.copyDirectory(copy) / "IMG_4.CR3";
    laptop.exchange->requestOriginals({laptop.copyDirectory(copy) / "IMG_4.heic"});
    laptop.settle();
    studio.deliver(privateDB, library);
    ASSERT_EQ(requestsIn(studio, privateDB, library).size(), 1u);
    ASSERT_EQ(requestsIn(studio, privateDB, library)[0].state, VTOriginalRequestState::fulfilled);

    // Without the entitlement the answer is still fetched but its download does not run, which
    // leaves the same state as a quit right after the fetch.
    laptop.entitled = false;
    laptop.deliver(privateDB, library);
    EXPECT_FALSE(fs::exists(original));
    // The answer is now kept as a download to be made, although the original is not here yet.
    EXPECT_EQ(keptIn(kept).downloads.size(), 1u);

    laptop.entitled = true;
    laptop.makeExchange(kept);
    // No further delivery follows: the fetch is already past the answer, so the kept entry alone
    // has to bring the file.
    laptop.exchange->resumeAnswers();
    laptop.settle();
    EXPECT_EQ(readFile(original), "raw bytes of IMG_4");
    EXPECT_TRUE(requestsIn(laptop, privateDB, library).empty()) << "the answered request is deleted";
    // Once the file is saved the entry must go, or each later start would take up the download
    // again.
    EXPECT_TRUE(keptIn(kept).downloads.empty());
}

TEST_F(SameAccountTests, PayloadsExpireOnlyAfterSevenDaysAndOnlyOnTheUploadingDevice) {
    const UUID photo = studio.addLibraryPhoto(VTSchema::libraryZoneName, "IMG_2.CR3", "bytes");
    // A fixed moment set on the device's clock, so the age of the payload is exact and does not
    // depend on how long the test runs.
    const Date start = Date(std::chrono::seconds(1'800'000'000));
    studio.clock->setNow(start);
    const UUID uploader = *studio.store->deviceUUID();
    // Called with the library zone, while the payload is expected in the proxies zone: the upload
    // does the mapping and makes the missing zone itself.
    ASSERT_TRUE(studio.exchange->uploadPayload(studio.home / "Library/Trip/IMG_2.CR3", photo, "IMG_2.CR3", library,
                                               *studio.container->privateCloudDatabase(), uploader));
    EXPECT_EQ(studio.loggedContaining("📤 original: zone VantrelLibrary-proxies made, IMG_2.CR3 uploaded").size(), 1u);

    // Thirty days is well past the limit, so the laptop leaves the payload alone because of the
    // uploader's device ID and not because of its age.
    laptop.clock->setNow(start + std::chrono::hours(24 * 30));
    laptop.exchange->sweepExpiredPayloads();
    EXPECT_TRUE(payloadExists(studio, privateDB, proxies, photo)) << "another device's payload";

    // 7 × 24 × 3600 = 604800 seconds. A payload of exactly that age stays; one second more,
    // 604801, and it is deleted. The comparison must therefore be strict.
    studio.clock->setNow(start + std::chrono::seconds(604800));
    studio.exchange->sweepExpiredPayloads();
    EXPECT_TRUE(payloadExists(studio, privateDB, proxies, photo)) << "exactly seven days";
    studio.clock->setNow(start + std::chrono::seconds(604801));
    studio.exchange->sweepExpiredPayloads();
    EXPECT_FALSE(payloadExists(studio, privateDB, proxies, photo));
    EXPECT_EQ(studio.loggedContaining("🧹 originals: deleted 1 expired original(s) in VantrelLibrary-proxies").size(), 1u);
}

TEST_F(SameAccountTests, EveryRequestOfABigZoneIsReadAndAPayloadStaysWhileALiveRequestNeedsIt) {
    const ZoneID zone("VantrelLibrary");
    // The batches below go straight to the database and not through OriginalRecordStore, which
    // would make a missing zone, so the zone is created first.
    ASSERT_TRUE(studio.container->privateCloudDatabase()->saveZonesBlocking({cloud::RecordZone(zone)})[0].result);
    const UUID photo = UUID::random();
    std::vector<cloud::Record> records;
    for (int i = 0; i < 450; ++i) {
        VTOriginalRequestRecord request;
        // Only the first request names the photo, and it is denied; the other 449 are pending but
        // ask for random assets. At first, then, no live request needs the photo's payload.
        request.assetID = i == 0 ? photo : UUID::random();
        request.requesterDeviceID = UUID::random();
        request.fileName = "IMG_" + std::to_string(i) + ".CR3";
        request.state = i == 0 ? VTOriginalRequestState::denied : VTOriginalRequestState::pending;
        records.push_back(request.makeRecord(zone));
    }
    // Saves 450 records as 0–199, 200–399 and 400–449. The end is clamped, because the last round
    // would otherwise reach for 600.
    for (std::size_t start = 0; start < records.size(); start += 200) {
        cloud::ModifyRequest save;
        save.recordsToSave.assign(records.begin() + start, records.begin() + std::min(records.size(), start + 200));
        ASSERT_FALSE(studio.container->privateCloudDatabase()->modifyRecordsBlocking(save).error);
    }
    // The full count shows that fetchRequests goes on until the zone is exhausted; stopping after
    // a first part of the results would give fewer.
    EXPECT_EQ(requestsIn(studio, privateDB, zone).size(), 450u);

    // A denied request does not keep the payload; a pending one does.
    const UUID uploader = *studio.store->deviceUUID();
    writeFile(studio.home / "x.CR3", "x");
    ASSERT_TRUE(studio.exchange->uploadPayload(studio.home / "x.CR3", photo, "x.CR3", zone,
                                               *studio.container->privateCloudDatabase(), uploader));
    // Its state is left at the default, which counts as live. A second device waiting for the same
    // photo must keep the payload from being removed.
    VTOriginalRequestRecord other;
    other.assetID = photo;
    other.requesterDeviceID = UUID::random();
    other.fileName = "x.CR3";
    ASSERT_TRUE(OriginalRecordStore::saveRecord(other.makeRecord(zone), *studio.container->privateCloudDatabase(), "t",
                                                [](const std::string&) {}));
    // The studio is the uploader and would be allowed to delete, so only the live request holds
    // the payload here.
    studio.exchange->cleanUpDeliveredPayload(photo, zone);
    EXPECT_TRUE(payloadExists(studio, privateDB, proxies, photo));
    ASSERT_TRUE(OriginalRecordStore::deleteRecords({other.recordID(zone)}, *studio.container->privateCloudDatabase(),
                                                   "t", [](const std::string&) {}));
    // Now no live request is left, but the laptop did not upload the payload, so its call must
    // change nothing. The same call from the studio then removes it.
    laptop.exchange->cleanUpDeliveredPayload(photo, zone);
    EXPECT_TRUE(payloadExists(studio, privateDB, proxies, photo)) << "only the uploader removes it";
    studio.exchange->cleanUpDeliveredPayload(photo, zone);
    EXPECT_FALSE(payloadExists(studio, privateDB, proxies, photo));
}

// ---- A shared folder: A owns it, B may write, C only reads

class SharedFolderTests : public ::testing::Test {
protected:
    // Builds the share in the order it depends on: the zone, then a zone-wide share over it, then
    // its acceptance by both participants through the URL that saving returned. The photos and
    // copies come last, since the copies need the photo IDs and the owner's record name.
    void SetUp() override {
        const ZoneID own(zoneName);
        ASSERT_TRUE(alice.container->privateCloudDatabase()->saveZonesBlocking({cloud::RecordZone(own)})[0].result);
        cloud::Share share;
        share.recordID = cloud::RecordID(cloud::Share::zoneWideShareRecordName, own);
        share.title = "Trip";
        for (auto [user, permission] : {std::pair{"bob", cloud::ShareParticipant::Permission::readWrite},
                                        std::pair{"carol", cloud::ShareParticipant::Permission::readOnly}}) {
            cloud::ShareParticipant participant;
            participant.userIdentity.emailAddress = std::string(user) + "@example.com";
            participant.permission = permission;
            share.participants.push_back(participant);
        }
        auto saved = alice.backend->saveShare(share);
        ASSERT_TRUE(saved) << saved.error().text();
        ASSERT_TRUE(bob.backend->acceptShare(saved->url));
        ASSERT_TRUE(carol.backend->acceptShare(saved->url));
        // The zone as Bob and Carol must address it, with Alice's record name as owner. Alice
        // herself uses the bare zone name in her private database.
        shared = ZoneID(zoneName, alice.userRecordName());

        photo = alice.addLibraryPhoto(zoneName, "DSC_7.NEF", "the owner's original");
        second = alice.addLibraryPhoto(zoneName, "DSC_8.NEF", "another original");
        bobCopy = bob.addCopy(zoneName, shared.ownerName, {{photo, "DSC_7.NEF"}, {second, "DSC_8.NEF"}}, false, true);
        // Carol's copy lists the same photos as Bob's but is marked read-only, in line with the
        // permission she was given in the share.
        carolCopy = carol.addCopy(zoneName, shared.ownerName, {{photo, "DSC_7.NEF"}, {second, "DSC_8.NEF"}}, false, false);
    }
    // Gives the path of the small file in a device's copy: the stem DSC_7 becomes DSC_7.heic, and
    // the original is expected in the same folder as DSC_7.NEF.
    fs::path preview(OriginalsTestDevice& device, const SharedFolderEntry& entry, const std::string& stem) {
        return device.copyDirectory(entry) / (stem + ".heic");
    }

    TempDir root;
    OriginalsTestDevice alice{root.path() / "account", root.path() / "alice", "alice"};
    OriginalsTestDevice bob{root.path() / "account", root.path() / "bob", "bob"};
    OriginalsTestDevice carol{root.path() / "account", root.path() / "carol", "carol"};
    // Drawn anew for each test, so zones of different tests do not share a name.
    const std::string zoneName = VTSchema::sharedZoneName(UUID::random());
    ZoneID shared;
    UUID photo, second;
    SharedFolderEntry bobCopy, carolCopy;
};

// Follows a request between accounts. Unlike one from the same account it stops in the owner's
// inbox, and after the approval the payload serves each copy of the folder, including the one
// whose user did not ask and may not ask.
TEST_F(SharedFolderTests, TheOwnerApprovesAndEveryCopyGetsTheOriginalBesideItsPreview) {
    EXPECT_FALSE(carol.exchange->canRequestOriginal(preview(carol, carolCopy, "DSC_7"))) << "read-only folder";
    ASSERT_TRUE(bob.exchange->canRequestOriginal(preview(bob, bobCopy, "DSC_7")));
    bob.exchange->requestOriginals({preview(bob, bobCopy, "DSC_7")});
    bob.settle();

    alice.deliver(privateDB, ZoneID(zoneName));
    ASSERT_EQ(alice.inbox->requests().size(), 1u);
    const PendingOriginalRequest waiting = alice.inbox->requests()[0];
    EXPECT_EQ(waiting.fileName, "DSC_7.NEF");
    EXPECT_EQ(waiting.folderName, "Trip");
    EXPECT_EQ(alice.inbox->pending.get().size(), 1u);
    EXPECT_EQ(alice.loggedContaining("📤 original: Studio asks for DSC_7.NEF from “Trip” — waiting for approval").size(), 1u);
    EXPECT_FALSE(payloadExists(alice, privateDB, ZoneID(zoneName), photo)) << "nothing leaves before approval";

    // The inbox itself uploads nothing: it hands the approved requests to this callback, which
    // passes them to the exchange. Without the connection the approval would lead nowhere.
    alice.inbox->onApprove = [&](const auto& requests) { alice.exchange->approve(requests); };
    alice.inbox->approve(alice.inbox->pending.get());
    alice.settle();
    EXPECT_TRUE(alice.inbox->requests().empty());
    EXPECT_TRUE(payloadExists(alice, privateDB, ZoneID(zoneName), photo));
    ASSERT_EQ(requestsIn(alice, privateDB, ZoneID(zoneName)).size(), 1u);
    EXPECT_EQ(requestsIn(alice, privateDB, ZoneID(zoneName))[0].state, VTOriginalRequestState::fulfilled);

    bob.deliver(sharedDB, shared);
    // Carol made no request; the payload that arrives through the shared database is enough for
    // her copy, because the folder's owner wrote it.
    carol.deliver(sharedDB, shared);
    EXPECT_EQ(readFile(bob.copyDirectory(bobCopy) / "DSC_7.NEF"), "the owner's original");
    EXPECT_EQ(readFile(carol.copyDirectory(carolCopy) / "DSC_7.NEF"), "the owner's original");
    EXPECT_EQ(carol.loggedContaining("received from “Trip”").size(), 1u);
    bob.deliver(sharedDB, shared);
    EXPECT_TRUE(requestsIn(alice, privateDB, ZoneID(zoneName)).empty()) << "the asker deleted its request";

    // With the asker's request gone, the next delivery lets Alice remove the payload from the
    // shared zone.
    alice.deliver(privateDB, ZoneID(zoneName));
    EXPECT_FALSE(payloadExists(alice, privateDB, ZoneID(zoneName), photo));
}

TEST_F(SharedFolderTests, ADenialReachesTheAsker) {
    bob.exchange->requestOriginals({preview(bob, bobCopy, "DSC_8")});
    bob.settle();
    alice.deliver(privateDB, ZoneID(zoneName));
    ASSERT_EQ(alice.inbox->requests().size(), 1u);
    // The denial is saved to the server as the request's state, and that is how it reaches Bob in
    // his next delivery.
    alice.exchange->deny(alice.inbox->requests()[0]);
    alice.settle();
    EXPECT_TRUE(alice.inbox->requests().empty()) << ::testing::PrintToString(alice.logged());
    EXPECT_EQ(alice.loggedContaining("📤 original: refused DSC_8.NEF").size(), 1u);

    bob.deliver(sharedDB, shared);
    EXPECT_EQ(bob.loggedContaining("📥 original: DSC_8.NEF — the owner said no").size(), 1u);
    // A refusal ends the request without leaving a file beside the preview.
    EXPECT_FALSE(fs::exists(bob.copyDirectory(bobCopy) / "DSC_8.NEF"));
}

// The owner's program may quit before deciding: what waits is listed again at its next
// launch, and what was decided is not.
TEST_F(SharedFolderTests, WaitingRequestsOutliveTheProgramUntilTheOwnerDecides) {
    const fs::path kept = root.path() / "alice" / "PendingOriginalRequests.json";
    alice.makeExchange(kept);
    bob.exchange->requestOriginals({preview(bob, bobCopy, "DSC_7"), preview(bob, bobCopy, "DSC_8")});
    bob.settle();
    alice.deliver(privateDB, ZoneID(zoneName));
    ASSERT_EQ(alice.inbox->requests().size(), 2u);
    const auto before = alice.inbox->requests();

    // A second exchange on the same file stands for the next launch. Nothing is delivered in
    // between, so the list can come only from disk.
    alice.makeExchange(kept);
    alice.settle();
    EXPECT_EQ(alice.inbox->requests(), before);

    // A copy, because deciding on a request takes it out of the inbox while the loop is still
    // running.
    const auto waiting = alice.inbox->requests();
    for (const auto& request : waiting) {
        if (request.fileName == "DSC_8.NEF") alice.exchange->deny(request);
        else alice.exchange->approve({request});
    }
    alice.settle();
    EXPECT_TRUE(payloadExists(alice, privateDB, ZoneID(zoneName), photo));
    // Another launch after both decisions: if either had stayed in the file as waiting, the owner
    // would be asked again.
    alice.makeExchange(kept);
    alice.settle();
    EXPECT_TRUE(alice.inbox->requests().empty()) << alice.inbox->requests().size();
}

// The owner's decision is on disk until it is on the server: caught on its way (the program
// quits or crashes during an upload of minutes, or before a denial is saved), it goes again at
// the next start without asking the owner again.
TEST_F(SharedFolderTests, ADecisionIsKeptUntilItsAnswerIsOnTheServer) {
    using Answer = PendingOriginalRequestFile::Answer;
    const fs::path kept = root.path() / "alice" / "PendingOriginalRequests.json";
    alice.makeExchange(kept);
    bob.exchange->requestOriginals({preview(bob, bobCopy, "DSC_7"), preview(bob, bobCopy, "DSC_8")});
    bob.settle();
    alice.deliver(privateDB, ZoneID(zoneName));
    ASSERT_EQ(alice.inbox->requests().size(), 2u);
    PendingOriginalRequest toApprove, toDeny;
    // The condition picks the variable that is assigned to: DSC_7 goes to toApprove and the other
    // file to toDeny. Both must be filled before a case runs, since the cases refer to these
    // variables.
    for (const auto& request : alice.inbox->requests()) (request.fileName == "DSC_7.NEF" ? toApprove : toDeny) = request;

    struct Case {
        const char* name;
        // The record type whose save is caught: an approval is stopped at the upload of the
        // payload, a denial at the save of the request with its new state.
        const char* heldType;
        Answer answer;
        const PendingOriginalRequest& decided;
        std::function<void()> decide;
        VTOriginalRequestState onServer;
    };
    const std::vector<Case> cases = {
        {"approved", VTSchema::RecordType::originalPayload, Answer::approved, toApprove,
         [&] { alice.exchange->approve({toApprove}); }, VTOriginalRequestState::fulfilled},
        {"denied", VTSchema::RecordType::originalRequest, Answer::denied, toDeny, [&] { alice.exchange->deny(toDeny); },
         VTOriginalRequestState::denied},
    };
    const auto inInbox = [&](const PendingOriginalRequest& request) {
        const auto& listed = alice.inbox->requests();
        return std::find(listed.begin(), listed.end(), request) != listed.end();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held before the decision is made, so the save cannot slip through before the file is
        // looked at.
        alice.held->hold(c.heldType);
        c.decide();
        alice.held->waitForHeldSave();
        // What a crash right now would leave behind.
        const std::string crashed = readFile(kept);
        const auto caught = keptIn(kept);
        EXPECT_EQ(answersIn(caught), std::vector{c.answer});
        // The decision moves the request from waiting to answering. Were it still in both, the
        // next start would list it and ask the owner again.
        EXPECT_EQ(caught.waiting.count(c.decided.id()), 0u);
        // Lets the old exchange end its work with a failure, so that nothing of it is still
        // running when the file is put back.
        alice.held->letGo(offline);
        alice.settle();

        // Puts back the file as it was in the middle of the save. The restart thus begins from the
        // state of a crash and not from whatever the failed save left behind.
        writeFile(kept, crashed);
        alice.makeExchange(kept);
        alice.exchange->resumeAnswers();
        alice.settle();
        EXPECT_FALSE(inInbox(c.decided)) << "the owner is not asked again";
        EXPECT_TRUE(keptIn(kept).answering.empty());
        bool answered = false;
        // Requests of both cases may be on the server, so it is enough that one has the expected
        // state; fulfilled and denied differ, so the cases cannot stand in for each other.
        for (const auto& request : requestsIn(alice, privateDB, ZoneID(zoneName)))
            answered |= request.state == c.onServer;
        EXPECT_TRUE(answered);
    }
    EXPECT_TRUE(payloadExists(alice, privateDB, ZoneID(zoneName), photo));
}

// The requests fetched in one batch are on disk when library sync is told the batch is handed
// on (and saves its fetch position past it), not later on the exchange's queue.
TEST_F(SharedFolderTests, FetchedRequestsAreOnDiskBeforeTheFetchMovesOn) {
    const fs::path kept = root.path() / "alice" / "PendingOriginalRequests.json";
    alice.makeExchange(kept);
    bob.exchange->requestOriginals({preview(bob, bobCopy, "DSC_7")});
    bob.settle();
    std::promise<void> release;
    // Blocks the exchange's queue until the promise is set, so work queued after this cannot run.
    // The future is shared to make the captured gate copyable.
    alice.exchange->work()->async([gate = release.get_future().share()] { gate.wait(); });
    // Delivered without waiting for the queue, which would not return while the gate is closed.
    alice.deliver(privateDB, ZoneID(zoneName), false);
    // The queue is still blocked, so the request can have reached the disk only on the delivery's
    // own path.
    EXPECT_EQ(keptIn(kept).waiting.size(), 1u);
    // Has to come before settle, which would otherwise wait on the blocked queue for good.
    release.set_value();
    alice.settle();
}

// Requests belong to the account they came from: another account's are not listed and go
// with it, and an account that is forgotten takes its own along.
TEST_F(SharedFolderTests, RequestsGoWithTheAccountTheyCameFrom) {
    const fs::path kept = root.path() / "alice" / "PendingOriginalRequests.json";
    alice.makeExchange(kept, "alice's account");
    bob.exchange->requestOriginals({preview(bob, bobCopy, "DSC_7")});
    bob.settle();
    alice.deliver(privateDB, ZoneID(zoneName));
    ASSERT_EQ(alice.inbox->requests().size(), 1u);

    // The same file opened for a different account: its contents do not match and must not be
    // shown.
    alice.makeExchange(kept, "another account");
    alice.settle();
    EXPECT_TRUE(alice.inbox->requests().empty());
    // The whole contents are compared: the file now carries the new account's name and its three
    // collections are empty, so the old requests are gone from disk and not merely hidden.
    EXPECT_EQ(keptIn(kept), (PendingOriginalRequestFile::Contents{"another account", {}, {}, {}}));

    alice.makeExchange(kept, "alice's account");
    bob.exchange->requestOriginals({preview(bob, bobCopy, "DSC_8")});
    bob.settle();
    alice.deliver(privateDB, ZoneID(zoneName));
    // One and not two: DSC_7 was dropped with the change of account and does not come back when
    // the first account returns; only the new request for DSC_8 is listed.
    ASSERT_EQ(alice.inbox->requests().size(), 1u);
    // Forgetting must clear both places, the inbox in memory and the file that would fill it again
    // at the next launch.
    alice.exchange->forgetAccount();
    alice.settle();
    EXPECT_TRUE(alice.inbox->requests().empty());
    EXPECT_TRUE(keptIn(kept).waiting.empty());
}

// A payload this device put into someone else's zone goes once the request it answered is
// deleted, a deletion that arrives through the shared database.
TEST_F(SharedFolderTests, ARequestDeletedInTheSharedDatabaseTakesThePayloadThisDeviceUploaded) {
    auto bobShared = bob.container->sharedCloudDatabase();
    const auto quiet = [](const std::string&) {};
    bob.exchange->requestOriginals({preview(bob, bobCopy, "DSC_7")});
    bob.settle();
    // Kept because the record ID is needed later to delete this request.
    const auto requests = requestsIn(bob, sharedDB, shared);
    ASSERT_EQ(requests.size(), 1u);
    writeFile(bob.home / "DSC_7.NEF", "the original");
    VTOriginalPayloadRecord payload;
    payload.assetID = photo;
    payload.original = makeFileAsset(bob.home / "DSC_7.NEF");
    payload.fileName = "DSC_7.NEF";
    payload.byteSize = 12;
    // Bob's own device ID marks the payload as uploaded here; clean-up leaves payloads of other
    // devices alone. The size of 12 matches the 12 bytes of the text written above.
    payload.uploaderDeviceID = *bob.store->deviceUUID();
    ASSERT_TRUE(OriginalRecordStore::saveRecord(payload.makeRecord(shared), *bobShared, "t", quiet));
    bob.deliver(sharedDB, shared);
    // The request is still there, so this first delivery must leave the payload in place; the
    // removal below is then due to the deletion alone.
    ASSERT_TRUE(payloadExists(bob, sharedDB, shared, photo));

    ASSERT_TRUE(OriginalRecordStore::deleteRecords({requests[0].recordID(shared)}, *bobShared, "t", quiet));
    bob.deliver(sharedDB, shared);
    EXPECT_FALSE(payloadExists(bob, sharedDB, shared, photo)) << ::testing::PrintToString(bob.logged());
}

// Writes records by hand that the normal flow would not produce, and checks that each receiver
// goes by its own knowledge: the owner by her decisions and the folder's photos, a participant by
// who wrote the payload, an asker by where the file may go.
TEST_F(SharedFolderTests, ForgedRequestsAndPayloadsWriteAndSendNothing) {
    auto bobShared = bob.container->sharedCloudDatabase();
    const auto quiet = [](const std::string&) {};
    const UUID bobDevice = *bob.store->deviceUUID();

    // A request the server shows as approved still waits for the owner.
    VTOriginalRequestRecord approved;
    approved.assetID = photo;
    approved.requesterDeviceID = bobDevice;
    approved.fileName = "DSC_7.NEF";
    approved.state = VTOriginalRequestState::approved;
    ASSERT_TRUE(OriginalRecordStore::saveRecord(approved.makeRecord(shared), *bobShared, "t", quiet));
    // A photo of the owner's own library, outside the shared folder.
    const UUID privatePhoto = alice.addLibraryPhoto(VTSchema::libraryZoneName, "PRIVATE.NEF", "private", "Home");
    // Copies the request above, so the device and file name stay the same; only the asset and the
    // state differ.
    VTOriginalRequestRecord foreign = approved;
    foreign.assetID = privatePhoto;
    foreign.state = VTOriginalRequestState::pending;
    ASSERT_TRUE(OriginalRecordStore::saveRecord(foreign.makeRecord(shared), *bobShared, "t", quiet));

    alice.deliver(privateDB, ZoneID(zoneName));
    // Two requests were delivered and one is listed: the asset from outside the shared folder is
    // dropped without being shown to the owner.
    ASSERT_EQ(alice.inbox->requests().size(), 1u);
    EXPECT_EQ(alice.inbox->requests()[0].assetID, photo);
    EXPECT_FALSE(payloadExists(alice, privateDB, ZoneID(zoneName), photo));
    EXPECT_FALSE(payloadExists(alice, privateDB, ZoneID(zoneName), privatePhoto));
    EXPECT_TRUE(alice.loggedContaining("uploaded").empty());

    // A payload that B writes into A's zone is not saved beside anyone's preview.
    writeFile(bob.home / "planted.NEF", "planted");
    VTOriginalPayloadRecord planted;
    planted.assetID = second;
    planted.original = makeFileAsset(bob.home / "planted.NEF");
    planted.fileName = "DSC_8.NEF";
    planted.byteSize = 7;
    ASSERT_TRUE(OriginalRecordStore::saveRecord(planted.makeRecord(shared), *bobShared, "t", quiet));
    // Bob may write to the zone, so the server accepts his payload; Carol's device turns it down
    // because the writer is not the folder's owner.
    carol.deliver(sharedDB, shared);
    EXPECT_FALSE(fs::exists(carol.copyDirectory(carolCopy) / "DSC_8.NEF"));
    EXPECT_EQ(carol.loggedContaining("not written by the folder's owner").size(), 1u);

    // A fulfilled request of B's own whose name climbs out of the copy goes nowhere.
    VTOriginalRequestRecord climbing;
    climbing.assetID = second;
    climbing.requesterDeviceID = bobDevice;
    climbing.fileName = "../../escape.NEF";
    climbing.state = VTOriginalRequestState::fulfilled;
    // Handed straight to the exchange without a server in between, so only the handling of the
    // received record is tested.
    bob.exchange->receive({climbing.makeRecord(shared)}, static_cast<int>(sharedDB));
    bob.settle();
    EXPECT_EQ(bob.loggedContaining("where it goes is no longer known").size(), 1u);
    // Searches the whole root, which holds the homes of all three devices, so a file written
    // outside Bob's copy but under the root is found too.
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
        EXPECT_NE(entry.path().filename(), "escape.NEF") << entry.path();
}

// A name is accepted only as a single path component. Separators of both kinds, dot names, an
// empty name, a control character and a name of 256 characters give no path, while a leading dot
// alone is allowed.
TEST(OriginalFilePlacementTests, OnlyAPlainNameStaysInsideItsFolder) {
    const struct {
        std::string name;
        bool accepted;
    } cases[] = {{"IMG_1.CR3", true}, {"..", false}, {".", false}, {"", false}, {"../x.CR3", false},
                 {"a/b.CR3", false}, {"a\\b.CR3", false}, {"/etc/passwd", false}, {"x\n.CR3", false},
                 {".hidden.CR3", true}, {std::string(256, 'a'), false}};
    for (const auto& c : cases)
        EXPECT_EQ(OriginalFilePlacement::placeInside("/copies/Trip", c.name).has_value(), c.accepted) << c.name;
}

TEST(OriginalFilePlacementTests, AnExclusiveCopyNeverReplacesAFile) {
    TempDir dir;
    writeFile(dir.path() / "source", "new");
    writeFile(dir.path() / "dest", "old");
    // The destination exists, so the copy must fail with EEXIST and leave the old contents
    // untouched.
    auto refused = OriginalFilePlacement::copyExclusively(dir.path() / "source", dir.path() / "dest");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(readFile(dir.path() / "dest"), "old");
    // The folder sub does not exist yet; the copy has to create it.
    ASSERT_TRUE(OriginalFilePlacement::copyExclusively(dir.path() / "source", dir.path() / "sub" / "fresh"));
    EXPECT_EQ(readFile(dir.path() / "sub" / "fresh"), "new");
    // Counts the entries beside the finished copy: just one means that nothing used along the way
    // stayed in the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path() / "sub")) ++files;
    EXPECT_EQ(files, 1u) << "no temporary left behind";
    auto folder = OriginalFilePlacement::makePrivateFolder(dir.path(), "vt-originals-");
    ASSERT_TRUE(folder);
    // The mask drops the set-ID and sticky bits, so exactly the nine ordinary permission bits are
    // compared: full access for the owner and none for group or others.
    EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace vt::test
