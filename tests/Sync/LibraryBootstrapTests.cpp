// SPDX-License-Identifier: GPL-3.0-or-later
// The first-sync hold: folders first, photos held up to the cap, released by the folder
// pass, the cap or the time-out, and the one-time folder replay.
#include "EngineTestSupport.h"

#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Security/Entitlements.h"
#include "Sync/Engine/LibraryBootstrap.h"
#include "Sync/Store/SyncStore.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace vt::test {
namespace {

using Scope = cloud::DatabaseScope;

// Drives the bootstrap with its threads and its time under the test's control: a gate stops the
// folder pass at its zone listing, and a manual clock sets off the time-out. Records leave the
// hold by two ways that the tests keep apart. What admit lets through at once lands in the fake
// applier, while what a folder pass reads and what the hold releases goes to the deliver callback
// and from there into a recorder. A pass runs on a thread of its own, so tests wait for its
// effects before they check them.
cloud::Record record(const std::string& type, const std::string& name, const std::string& zone = "VantrelLibrary") {
    return cloud::Record(type, cloud::RecordID(name, cloud::ZoneID(zone)));
}

// Numbers run from first to first + count - 1: photos(3, 4987) gives asset-3 to asset-4989.
std::vector<cloud::Record> photos(int first, int count) {
    std::vector<cloud::Record> out;
    for (int i = first; i < first + count; ++i) out.push_back(record("VTAsset", "asset-" + std::to_string(i)));
    return out;
}

// The back end sits behind a closed gate, so a folder pass that a test starts stays in its zone
// listing until the test or TearDown opens it.
class LibraryBootstrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The entitlement has to name the container: without it neither arm() nor the folder
        // replay does anything, as the last test shows.
        writeFile(dir / "entitlements.json",
                  R"({"com.apple.developer.icloud-container-identifiers": ["iCloud.ostrelapp.plumbrook"]})");
        platform::Entitlements::setFileForTesting(dir / "entitlements.json");
        auto opened = cloud::embedded::EmbeddedBackend::open({dir / "account", "alice", nullptr});
        ASSERT_TRUE(opened) << opened.error().text();
        backend = *opened;
        gate = std::make_shared<GatedBackend>(backend);
        container = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                  cloud::Environment::development, gate);
        bootstrap = std::make_shared<LibraryBootstrap>(store, defaults, container);
        // A pass still running when the test ends delivers into the recorder, not the fixture.
        bootstrap->setDeliver([recorder = recorder](const std::vector<cloud::Record>& records, Scope scope) {
            std::lock_guard guard(recorder->mutex);
            for (const auto& r : records) recorder->delivered.emplace_back(r.recordID().recordName, scope);
        });
    }
    void TearDown() override {
        // Some tests end with a pass still at the gate; opening it lets that thread finish.
        gate->open();
        // The override is shared by the whole process, so it must not outlast the test.
        platform::Entitlements::setFileForTesting(std::nullopt);
    }
    std::vector<std::pair<std::string, Scope>> deliveredRecords() {
        std::lock_guard guard(recorder->mutex);
        return recorder->delivered;
    }
    void saveFolders(const std::string& zone, int count) {
        (void)backend->saveZones(Scope::privateScope, {cloud::RecordZone(cloud::ZoneID(zone))});
        cloud::ModifyRequest request;
        // The zone is part of each name, so folders saved in two zones can be told apart in the
        // results.
        for (int i = 0; i < count; ++i) request.recordsToSave.push_back(record("VTFolder", zone + "-folder-" + std::to_string(i), zone));
        ASSERT_FALSE(backend->modifyRecords(Scope::privateScope, request).error);
    }
    // Arms the hold with a folder pass that waits at the gate.
    void armHeld() {
        bootstrap->arm();
        ASSERT_EQ(bootstrap->phase(), LibraryBootstrap::Phase::holding);
        // Once the pass is known to stand at the gate, it cannot release anything until the test
        // opens it.
        ASSERT_TRUE(eventually([&] { return gate->isWaiting(); }));
    }

    // The defaults, the store and the back end live in this folder, so it is declared before them
    // and destroyed after them.
    TempDir dir;
    ManualClockScope clock;
    platform::UserDefaults defaults{"bootstrap-tests", dir / "defaults"};
    std::shared_ptr<SyncStore> store = std::make_shared<SyncStore>(dir / "sync");
    std::shared_ptr<cloud::CloudBackend> backend;
    std::shared_ptr<GatedBackend> gate;
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<LibraryBootstrap> bootstrap;
    std::shared_ptr<FakeApplier> applier = std::make_shared<FakeApplier>();
    struct Recorder {
        std::mutex mutex;
        std::vector<std::pair<std::string, Scope>> delivered;
    };
    // The deliver callback holds a copy of this pointer, which keeps the mutex and the list alive
    // after the fixture is gone.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    // Holds two folders' worth of mixed records and 4990 photos, then admits `arriving` more.
    std::vector<std::string> holdAndAdmit(int arriving) {
        armHeld();
        std::vector<cloud::Record> mixed = photos(0, 3);
        // The order becomes asset-0, folder-a, asset-1, asset-2, folder-b, so the folders have to
        // be picked out from between photos.
        mixed.insert(mixed.begin() + 1, record("VTFolder", "folder-a"));
        mixed.push_back(record("VTFolder", "folder-b"));
        bootstrap->admit(mixed, Scope::privateScope, applier);
        EXPECT_EQ(applier->appliedNames(), (std::vector<std::string>{"folder-a", "folder-b"}));
        // 3 + 4987 = 4990 photos held, ten short of the cap. The second batch has another scope,
        // so a release can show that each record kept its own.
        bootstrap->admit(photos(3, 4987), Scope::sharedScope, applier);
        EXPECT_EQ(bootstrap->heldCount(), 4990u);
        // The new names start at asset-5000 and leave a gap after asset-4989, which tells the
        // arriving batch from the held ones.
        return bufferedLogLines([&] { bootstrap->admit(photos(5000, arriving), Scope::privateScope, applier); });
    }
};

TEST_F(LibraryBootstrapTest, AnInstallationThatHasSyncedBeforeHoldsNothing) {
    // A stored engine state is the sign of an earlier sync, so arm() leaves the hold open.
    ASSERT_TRUE(store->withOpenStore([](VTSyncStoreLite& lite) { return lite.setMetaValue(Bytes{'{', '}'}, "engineState"); }));
    const auto lines = bufferedLogLines([&] { bootstrap->arm(); });
    EXPECT_EQ(loggedCount(lines, "📁 bootstrap:"), 0u);
    EXPECT_EQ(bootstrap->phase(), LibraryBootstrap::Phase::open);
    bootstrap->admit(photos(0, 3), Scope::privateScope, applier);
    // With the hold open, photos go straight to the applier.
    EXPECT_EQ(applier->appliedNames().size(), 3u);
}

TEST_F(LibraryBootstrapTest, FoldersPassAtOnceWhilePhotosWaitUpToTheCap) {
    holdAndAdmit(10);
    // 4990 + 10 = 5000 is exactly the cap, and that still fits: the hold gives way only above it.
    EXPECT_EQ(bootstrap->heldCount(), 5000u);
    EXPECT_EQ(bootstrap->phase(), LibraryBootstrap::Phase::holding);
    EXPECT_TRUE(deliveredRecords().empty());
    EXPECT_EQ(applier->appliedNames().size(), 2u);
}

TEST_F(LibraryBootstrapTest, ABatchPastTheCapReleasesTheHeldRecordsInOrderAndFollowsThem) {
    // 4990 + 20 = 5010 is over the cap. The batch is not split to fill the last ten places; it
    // goes to the applier whole.
    const auto lines = holdAndAdmit(20);
    EXPECT_EQ(loggedCount(lines, "📁 bootstrap: over 5000 photos waiting — the photos go ahead anyway"), 1u);
    EXPECT_EQ(loggedCount(lines, "📁 bootstrap: 4990 photos released from waiting"), 1u);
    EXPECT_EQ(bootstrap->phase(), LibraryBootstrap::Phase::open);
    // The held records in arrival order with their scopes, then the batch that did not fit.
    const auto released = deliveredRecords();
    ASSERT_EQ(released.size(), 4990u);
    EXPECT_EQ(released[0], std::make_pair(std::string("asset-0"), Scope::privateScope));
    // Index 3 is the first photo of the second batch, so the scope changes here from private to
    // shared.
    EXPECT_EQ(released[3], std::make_pair(std::string("asset-3"), Scope::sharedScope));
    EXPECT_EQ(released.back().first, "asset-4989");
    const auto applied = applier->appliedNames();
    // The two folders that passed at once plus the 20 arriving photos, which therefore start at
    // index 2.
    ASSERT_EQ(applied.size(), 22u);
    EXPECT_EQ(applied[2], "asset-5000");
    EXPECT_EQ(applied.back(), "asset-5019");
}

TEST_F(LibraryBootstrapTest, TheFolderPassReadsBothDatabasesSkipsProxyZonesAndThenReleases) {
    saveFolders("VantrelLibrary", 3);
    saveFolders("VantrelLibrary-proxies", 1);
    std::vector<std::string> lines = bufferedLogLines([&] {
        bootstrap->arm();
        // The gate is still closed, so the pass cannot open the hold before these photos are in
        // it.
        bootstrap->admit(photos(0, 2), Scope::privateScope, applier);
        gate->open();
        // The hold opens before the held photos go out: wait for the last of them.
        ASSERT_TRUE(eventually([&] { return deliveredRecords().size() >= 5; }));
    });
    EXPECT_EQ(bootstrap->phase(), LibraryBootstrap::Phase::open);
    EXPECT_EQ(loggedCount(lines, "📁 bootstrap: first sync of this installation — folders first, the photos wait"), 1u);
    EXPECT_EQ(loggedCount(lines, "📁 bootstrap: 3 folders from VantrelLibrary"), 1u);
    EXPECT_EQ(loggedCount(lines, "folders from VantrelLibrary-proxies"), 0u);
    EXPECT_EQ(loggedCount(lines, "📁 bootstrap: 3 folders received, now the photos…"), 1u);
    // The folder saved in the proxy zone is neither read nor counted.
    EXPECT_EQ(bootstrap->folderCount(), 3);
    const auto all = deliveredRecords();
    ASSERT_EQ(all.size(), 5u);
    // Three folders fill the first places and the two held photos follow, which is the order the
    // hold exists for.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(all[i].second, Scope::privateScope);
    EXPECT_EQ(all[3].first, "asset-0");
    EXPECT_EQ(all[4].first, "asset-1");

    // The time-out later finds the hold open; a second arm does nothing.
    lines = bufferedLogLines([&] {
        // Reaches the time-out that arm() set; it has to notice that the hold is already open and
        // say nothing.
        clock.advance(45);
        bootstrap->arm();
    });
    EXPECT_EQ(loggedCount(lines, "📁 bootstrap:"), 0u);
    EXPECT_EQ(bootstrap->phase(), LibraryBootstrap::Phase::open);
}

// The hold opens before its photos are handed on, outside the lock: until the last of them
// has reached the applier, whoever waits for the sync to settle must not take the open hold
// for an empty one.
TEST_F(LibraryBootstrapTest, TheHoldSettlesOnlyOnceTheReleasedPhotosAreHandedOn) {
    // Shared with the callback below, so that a delivery still running can use it after the test
    // body has ended.
    struct Latch {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool go = false;
    };
    auto latch = std::make_shared<Latch>();
    // Replaces the callback from SetUp with one that stops in the middle of a delivery until the
    // test says go.
    bootstrap->setDeliver([latch, recorder = recorder](const std::vector<cloud::Record>& records, Scope scope) {
        std::unique_lock guard(latch->mutex);
        latch->entered = true;
        latch->changed.notify_all();
        // Waiting gives the latch's mutex back, so the test can read entered and set go.
        latch->changed.wait(guard, [&] { return latch->go; });
        std::lock_guard recorded(recorder->mutex);
        for (const auto& r : records) recorder->delivered.emplace_back(r.recordID().recordName, scope);
    });
    armHeld();
    bootstrap->admit(photos(0, 2), Scope::privateScope, applier);
    EXPECT_FALSE(bootstrap->isSettled());
    gate->open();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(latch->mutex);
        return latch->entered;
    }));
    EXPECT_EQ(bootstrap->phase(), LibraryBootstrap::Phase::open);
    // The phase alone is not enough to wait on: it already says open while two photos are still
    // stuck in the callback.
    EXPECT_FALSE(bootstrap->isSettled());
    {
        std::lock_guard guard(latch->mutex);
        latch->go = true;
        latch->changed.notify_all();
    }
    ASSERT_TRUE(eventually([&] { return bootstrap->isSettled(); }));
    EXPECT_EQ(deliveredRecords().size(), 2u);
}

TEST_F(LibraryBootstrapTest, AHangingFolderPassIsCutShortAfterFortyFiveSeconds) {
    armHeld();
    bootstrap->admit(photos(0, 4), Scope::privateScope, applier);
    // 44.9 seconds is just short of the limit; the 0.1 added below reaches 45 exactly.
    clock.clock().advance(platform::Duration(44.9));
    EXPECT_EQ(bootstrap->phase(), LibraryBootstrap::Phase::holding);
    const auto lines = bufferedLogLines([&] {
        clock.clock().advance(platform::Duration(0.1));
        ASSERT_TRUE(eventually([&] { return deliveredRecords().size() == 4; }));
    });
    EXPECT_EQ(loggedCount(lines, "📁 bootstrap: time is up (45s) — the photos go ahead anyway"), 1u);
    EXPECT_EQ(loggedCount(lines, "📁 bootstrap: 4 photos released from waiting"), 1u);
    EXPECT_EQ(bootstrap->phase(), LibraryBootstrap::Phase::open);

    // The pass that finally ends finds nothing left to release.
    const auto later = bufferedLogLines([&] {
        gate->open();
        // The pass leaves the gate before it ends, so a pass is also started directly below;
        // neither may report its folders as the reason for a release.
        ASSERT_TRUE(eventually([&] { return !gate->isWaiting(); }));
        bootstrap->fetchFolders();
    });
    EXPECT_EQ(loggedCount(later, "folders received"), 0u);
}

TEST_F(LibraryBootstrapTest, TheFolderReplayIsMarkedDoneBeforeItsPassRunsAndRunsOnce) {
    const auto lines = bufferedLogLines([&] {
        bootstrap->replayFoldersOnce();
        ASSERT_TRUE(eventually([&] { return gate->isWaiting(); }));
        // The pass is still at the gate, so the flag can only have been set before it read
        // anything.
        EXPECT_TRUE(defaults.boolValue(LibraryBootstrap::folderReplayDoneKey));
        // Finds the flag set and does not start again, so the log line appears once.
        bootstrap->replayFoldersOnce();
    });
    EXPECT_EQ(loggedCount(lines, "📁 bootstrap: one-off pass over the folders — the rule of origin changed"), 1u);
}

// The sync tool ends once the hold is settled: the replay's flag is set before its pass, so a
// run that ended while the pass still read or delivered would never replay the folders.
TEST_F(LibraryBootstrapTest, TheHoldIsNotSettledWhileTheFolderReplayStillReadsOrDelivers) {
    // As an installation that has synced before, it has no hold in the way: whether it is settled
    // depends on the replay alone.
    ASSERT_TRUE(store->withOpenStore([](VTSyncStoreLite& lite) { return lite.setMetaValue(Bytes{'{', '}'}, "engineState"); }));
    saveFolders("VantrelLibrary", 2);
    ASSERT_TRUE(bootstrap->isSettled());
    bootstrap->replayFoldersOnce();
    ASSERT_TRUE(eventually([&] { return gate->isWaiting(); }));
    // No photo is held here; the running replay by itself keeps the bootstrap unsettled.
    EXPECT_FALSE(bootstrap->isSettled());
    gate->open();
    ASSERT_TRUE(eventually([&] { return bootstrap->isSettled(); }));
    // Settled only once the replay's folders were handed on.
    EXPECT_EQ(deliveredRecords().size(), 2u);
}

TEST_F(LibraryBootstrapTest, WithoutTheEntitlementNothingIsHeldNorReplayed) {
    writeFile(dir / "none.json", "{}");
    // Takes the place of the file from SetUp, which did name the container.
    platform::Entitlements::setFileForTesting(dir / "none.json");
    const auto lines = bufferedLogLines([&] {
        bootstrap->arm();
        bootstrap->replayFoldersOnce();
    });
    EXPECT_EQ(loggedCount(lines, "📁 bootstrap:"), 0u);
    // The replay is not marked as done, so a later run that has the entitlement can still make it.
    EXPECT_FALSE(defaults.boolValue(LibraryBootstrap::folderReplayDoneKey));
    bootstrap->admit(photos(0, 2), Scope::privateScope, applier);
    EXPECT_EQ(applier->appliedNames().size(), 2u);
}

}  // namespace
}  // namespace vt::test
