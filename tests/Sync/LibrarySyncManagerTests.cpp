// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibrarySyncManagerFixture.h"

#include "Cloud/Client/CloudSettings.h"
#include "Cloud/Client/Container.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Security/Entitlements.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace vt::test {
namespace {

using Kind = LibrarySyncStatus::Kind;

// The stored value must be the boolean true. A number or a text that reads like it counts as off,
// and the reason given is the same as for a stored false; a missing key alone means never turned
// on.
TEST_F(LibrarySyncManagerTest, OnlyAStoredTrueTurnsSyncOnWhateverTheAccountSays) {
    struct Row {
        std::optional<Value> stored;
        bool enabled;
        // Null for the one row where sync is on, which skips the checks of the "off" line and the
        // disabled status.
        const char* reason;
    };
    const std::vector<Row> rows = {
        {std::nullopt, false, "never turned on by the user"},
        {Value(false), false, "turned off by the user"},
        {Value(true), true, nullptr},
        {Value("true"), false, "turned off by the user"},
        {Value(1), false, "turned off by the user"},
    };
    makeManager();
    for (const Row& row : rows) {
        setEnabled(row.stored);
        // The account's state never changes the answer.
        for (int account : {0, 1, 2, 3, 4, 7}) {
            manager->accountStatus.set(account);
            EXPECT_EQ(manager->enabled(), row.enabled) << account;
            if (!row.reason) continue;
            // Emptied for each account value, so the comparison below proves that
            // applyEnabledState() wrote exactly one line and nothing besides.
            logLines.clear();
            manager->applyEnabledState();
            EXPECT_EQ(lines(), std::vector<std::string>{std::string("☁️ Sync: off (") + row.reason + ")"});
            EXPECT_EQ(manager->status.get(), Status::disabled());
        }
    }
}

TEST_F(LibrarySyncManagerTest, AFreshInstallationStaysOffAndAnAccountChangeOnlyShows) {
    makeManager();
    EXPECT_EQ(manager->status.get(), Status::disabled());
    manager->start();
    drain();
    EXPECT_EQ(manager->accountStatus.get(), 1);
    EXPECT_EQ(manager->status.get(), Status::disabled());
    // The count comes after start() and a full drain, so the launch may give its reason once and
    // no more, even though the account lookup has finished with status 1.
    EXPECT_EQ(logged("☁️ Sync: off (never turned on by the user)"), 1u);
    EXPECT_FALSE(controller->isRunning());

    // An account change may lead to a new look at the account, but it must not switch sync on:
    // that takes the stored setting.
    platform::NotificationCenter::defaultCenter().post(cloud::Container::accountChangedNotification);
    drain();
    EXPECT_EQ(manager->status.get(), Status::disabled());
    EXPECT_EQ(logged("☁️ Sync: on"), 0u);
    EXPECT_FALSE(controller->isRunning());
}

TEST_F(LibrarySyncManagerTest, LaunchWithSyncOnStartsTheEnginesAndLoadsTheZoneMap) {
    // The folder row with its zone name is in the store before the launch. start() has to read it
    // from there and give the controller the pair of folder ID and zone name.
    const FolderRow shared = addFolder(base / "Shared", "shared-" + uuid(9).string());
    setEnabled(Value(true));
    int galleries = 0;
    LibrarySyncManager::updateHooks([&](LibrarySyncManager::Hooks& h) { h.startGallerySync = [&] { ++galleries; }; });
    makeManager();
    // Already idle before start(): the status set at creation follows the stored setting and says
    // nothing about a running engine, which is checked further down.
    EXPECT_EQ(manager->status.get(), Status::idle());
    manager->start();
    drain();
    EXPECT_EQ(logged("☁️ Sync: on — starting the engine"), 1u);
    EXPECT_EQ(galleries, 1);
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->folderZoneNames(), (std::map<UUID, std::string>{{shared.folderID, shared.zoneName}}));
    EXPECT_EQ(manager->accountStatus.get(), 1);
}

// Launched while the sync tool holds the store, the program brings sync up once the tool has
// ended instead of staying off for the whole session.
TEST_F(LibrarySyncManagerTest, AStoreHeldByAnotherProcessDelaysTheStartUntilItIsFree) {
    // Time moves only through advance() here, so the retry delay passes at once and the number of
    // attempts is under the test's control.
    ManualClockScope clock;
    setEnabled(Value(true));
    const std::filesystem::path folder = base / "held-sync";
    std::filesystem::create_directories(folder);
    // An open file description of its own: the lock as another process holds it.
    const int held = ::open((folder / SyncStore::lockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a lock that is already taken fail at once instead of hanging the test.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    LibrarySyncManager::Services services;
    // A store over the held folder takes the place of the fixture's, which is why makeManager() is
    // not used. The scanner, pipeline, controller and bootstrap are still the fixture's.
    services.store = std::make_shared<SyncStore>(folder);
    services.scanner = scanner;
    services.pipeline = pipeline;
    services.controller = controller;
    services.bootstrap = bootstrap;
    services.defaults = &defaults;
    services.log = [this](std::string line) {
        std::lock_guard guard(mutex);
        logLines.push_back(std::move(line));
    };
    services.refreshFavouritePreview = [](const std::filesystem::path&) {};
    manager = LibrarySyncManager::create(std::move(services));

    manager->start();
    drain();
    // The first retry comes while the lock is still held. It must fail quietly: two failed
    // attempts, but only one line in the log.
    clock.clock().advance(platform::Duration(LibrarySyncManager::storeRetryDelay));
    drain();
    EXPECT_FALSE(manager->started());
    EXPECT_EQ(logged("☁️ Sync: the store is in use by another process — starting once it is free"), 1u);

    ::close(held);
    // Closing the only descriptor has released the lock, so this second retry can open the store
    // and go on with the normal launch.
    clock.clock().advance(platform::Duration(LibrarySyncManager::storeRetryDelay));
    drain();
    EXPECT_TRUE(manager->started());
    EXPECT_EQ(logged("☁️ Sync: on — starting the engine"), 1u);
}

TEST_F(LibrarySyncManagerTest, ActivityBecomesStatus) {
    setEnabled(Value(true));
    makeManager();
    using A = SyncEngineActivity;
    struct Row {
        A activity;
        Status expected;
    };
    // The rows run in order on one manager and build on each other. Fetching gives no status of
    // its own, so it still shows the "network down" left by the row before; stopped and idle then
    // clear an error, and sending(0) counts as idle because nothing is left to send.
    const std::vector<Row> rows = {
        {A::sending(5), Status::uploading(5)}, {A::sending(0), Status::idle()},
        {A::failed("network down"), Status::error("network down")}, {A::fetching(), Status::error("network down")},
        {A::stopped(), Status::idle()},
        {A::waitingForAccount(), Status::error("Sign in to the cloud store to sync")},
        {A::idle(std::nullopt), Status::idle()},
    };
    for (const Row& row : rows) {
        manager->applyActivity(row.activity);
        EXPECT_EQ(manager->status.get(), row.expected) << int(row.activity.kind);
    }
    manager->applyActivity(A::failed("network down"));
    EXPECT_EQ(manager->lastError.get(), std::optional<std::string>("network down"));
    // The status and lastError use different words for a missing account: the status tells the
    // user what to do, lastError names the cause.
    manager->applyActivity(A::waitingForAccount());
    EXPECT_EQ(manager->lastError.get(), std::optional<std::string>("No cloud account"));
    const Date when(std::chrono::seconds(1800000000));
    manager->applyActivity(A::idle(when));
    // An idle report with a date stands for a completed sync, and so it clears the error kept from
    // before.
    EXPECT_EQ(manager->lastError.get(), std::nullopt);
    EXPECT_EQ(manager->lastSyncDate.get(), std::optional<Date>(when));
    // The engines' start reports "idle, never synced" from its own thread; arriving after
    // the report of their first sync, it takes nothing back.
    manager->applyActivity(A::idle(std::nullopt));
    // 1700000000 lies before the 1800000000 already shown. Within one account the date only moves
    // forward, so this report is ignored, as is the one without a date.
    manager->applyActivity(A::idle(Date(std::chrono::seconds(1700000000))));
    EXPECT_EQ(manager->lastSyncDate.get(), std::optional<Date>(when));

    // Off, every activity shows as disabled.
    setEnabled(Value(false));
    manager->applyActivity(A::sending(4));
    EXPECT_EQ(manager->status.get(), Status::disabled());
}

// The last sync date is the account's: a sign-out, or cloud.json switched to another store,
// takes it away, and a report of the old account's sync that arrives late brings it no
// more back than the engines' start does. A change signal that names the same account (a
// server that went away and came back, a new display name) keeps it.
TEST_F(LibrarySyncManagerTest, TheLastSyncDateGoesWithTheAccount) {
    const auto writeCloudSettings = [](const std::string& json) {
        std::filesystem::create_directories(cloud::CloudSettings::file().parent_path());
        writeFile(cloud::CloudSettings::file(), json);
    };
    writeCloudSettings(R"({"accountFolder": "/srv/store-1", "user": "alice"})");
    setEnabled(Value(true));
    // What else the account left on this computer (its original requests) is told to go too.
    std::atomic<int> forgotten{0};
    // The counter is atomic because the hook need not run on the test's thread. It tells a real
    // change of account, which raises it by one, from a mere change signal, which does not.
    LibrarySyncManager::updateHooks([&](LibrarySyncManager::Hooks& h) { h.accountForgotten = [&] { ++forgotten; }; });
    makeManager();
    manager->start();
    drain();
    // A sync completed now reports its date with the controller's account epoch.
    const auto syncedAt = [&](Date when, std::optional<std::uint64_t> epoch = std::nullopt) {
        // Without an epoch the report belongs to the account in use now. Passing an earlier epoch
        // plays a report that was under way when the account changed.
        manager->applyActivity(SyncEngineActivity::idle(when, epoch.value_or(controller->accountEpoch())));
        return manager->lastSyncDate.get();
    };
    const auto accountChanged = [&] {
        platform::NotificationCenter::defaultCenter().post(cloud::Container::accountChangedNotification);
        drain();
    };
    const auto now = [] { return platform::Clock::current().now(); };
    // After the account went: no date, the old account's late report brings none back, and
    // the next sync's date shows, even with the clock set back meanwhile. Returns that date.
    const auto expectForgotten = [&](Date old, std::uint64_t oldEpoch) {
        EXPECT_EQ(manager->lastSyncDate.get(), std::nullopt);
        // The epoch alone decides here: no date is shown any more, so nothing newer could turn
        // this report away.
        EXPECT_EQ(syncedAt(old, oldEpoch), std::nullopt);
        // With the clock an hour back, the next sync is older than the forgotten one: if that was
        // at 12:00, this one is at 11:00. It must be shown all the same, so the old date may not
        // live on as a lower limit.
        clock.clock().setNow(now() - std::chrono::hours(1));
        const Date next = now();
        EXPECT_EQ(syncedAt(next), std::optional<Date>(next));
        return next;
    };

    const Date before = now();
    ASSERT_EQ(syncedAt(before), std::optional<Date>(before));
    // Read before the sign-out, since the controller has a different epoch afterwards and the late
    // report must carry the old one.
    std::uint64_t epoch = controller->accountEpoch();
    controller->onAccountSignedOut();
    drain();
    const Date signedIn = expectForgotten(before, epoch);
    EXPECT_EQ(forgotten.load(), 1);

    // Folder and user stay the same and only a display name is added. The change signal is posted,
    // but the date stays and the hook is not called again.
    writeCloudSettings(R"({"accountFolder": "/srv/store-1", "user": "alice", "name": "Alice Bianchi"})");
    accountChanged();
    EXPECT_EQ(manager->lastSyncDate.get(), std::optional<Date>(signedIn));
    EXPECT_EQ(forgotten.load(), 1) << "the same account under another name";

    epoch = controller->accountEpoch();
    // The user is still alice, but the folder is another one. That is enough to make it another
    // account, so the date goes and the hook count rises to 2.
    writeCloudSettings(R"({"accountFolder": "/srv/store-2", "user": "alice"})");
    accountChanged();
    expectForgotten(signedIn, epoch);
    EXPECT_EQ(forgotten.load(), 2);
}

TEST_F(LibrarySyncManagerTest, IdleCountsTheLargerOfStagedPlusEnginePendingAndTheStoreDebt) {
    setEnabled(Value(true));
    makeManager();
    startAndSettle();
    const FolderRow folder = addFolder(base / "Trip");
    // Only rows are added, no files on disk. The pump has no photo to send, so all ten rows keep
    // their Pending::record mark and remain as the store's debt.
    for (int i = 0; i < 10; ++i) addRow(folder, "missing-" + std::to_string(i) + ".jpg", Pending::record);
    manager->core()->work()->sync([&] { manager->core()->pumpOutbox(); });
    ASSERT_EQ(manager->core()->durablePending(), 10);
    // Three staged assets and the two folder saves below make 5. The store owes 10, and the status
    // takes the larger number, so it shows 10 and not the sum of 15: the same photo can be counted
    // on both sides.
    for (int i = 0; i < 3; ++i) staging->setAsset(uuid(100 + i), assetValue(uuid(100 + i), folder.folderID));
    controller->queueFolderSave(uuid(201));
    controller->queueFolderSave(uuid(202));
    ASSERT_EQ(controller->pendingChangeCount(), 2);

    manager->applyActivity(SyncEngineActivity::idle(std::nullopt));
    EXPECT_EQ(manager->status.get(), Status::uploading(10));
    // A fetch changes nothing.
    manager->applyActivity(SyncEngineActivity::fetching());
    EXPECT_EQ(manager->status.get(), Status::uploading(10));
    // Paused, an idle engine shows the pause.
    manager->pauseUploads();
    // The debt of 10 is still there, but the pause wins over the count once the engine has nothing
    // under way.
    manager->applyActivity(SyncEngineActivity::idle(std::nullopt));
    EXPECT_EQ(manager->status.get(), Status::paused());
}

TEST_F(LibrarySyncManagerTest, QueueReports) {
    setEnabled(Value(true));
    makeManager();
    manager->applyQueueChange(3, std::nullopt);
    EXPECT_EQ(manager->status.get(), Status::uploading(3));
    // A message turns the status into an error even though the count is 0. The next report, with 0
    // and no message, returns it to idle.
    manager->applyQueueChange(0, std::string("disk full"));
    EXPECT_EQ(manager->status.get(), Status::error("disk full"));
    manager->applyQueueChange(0, std::nullopt);
    EXPECT_EQ(manager->status.get(), Status::idle());
    // A report without a message keeps the last error.
    EXPECT_EQ(manager->lastError.get(), std::optional<std::string>("disk full"));
    setEnabled(Value(false));
    // Two photos are reported as waiting, yet the status stays disabled: a late report from the
    // core must not make sync look active after it was switched off.
    manager->applyQueueChange(2, std::nullopt);
    EXPECT_EQ(manager->status.get(), Status::disabled());
}

TEST_F(LibrarySyncManagerTest, DefaultsChanges) {
    makeManager();
    // Off while disabled: nothing.
    defaults.set("unrelated", Value(1));
    drain();
    EXPECT_EQ(manager->status.get(), Status::disabled());

    // Turned on in the settings: on with the engines, published at once.
    bool published = false;
    // Subscribing before the setting changes lets the test see the value being published, not just
    // the state it ends in.
    auto subscription = manager->isEnabled.subscribe([&](bool on) { published = on; });
    setEnabled(Value(true));
    drain();
    EXPECT_TRUE(published);
    EXPECT_EQ(logged("☁️ Sync: turned on in Settings"), 1u);
    // start() is never called in this test. The change of the stored setting alone has to bring
    // the engines up.
    EXPECT_EQ(manager->status.get(), Status::idle());
    EXPECT_TRUE(controller->isRunning());

    struct Row {
        Status before;
        bool paused;
        Status after;
    };
    // A pause set through the defaults replaces idle and error but leaves a running upload or scan
    // on show. Lifting it turns only paused into idle: an error or an upload in progress stays as
    // it is.
    const std::vector<Row> rows = {
        {Status::uploading(4), true, Status::uploading(4)}, {Status::scanning("Trip"), true, Status::scanning("Trip")},
        {Status::error("x"), true, Status::paused()},       {Status::idle(), true, Status::paused()},
        {Status::paused(), false, Status::idle()},          {Status::uploading(4), false, Status::uploading(4)},
        {Status::error("x"), false, Status::error("x")},
    };
    for (const Row& row : rows) {
        // The opposite value goes in first, so that the write further down is a real change
        // whatever the row before left behind.
        defaults.set(LibrarySyncSettings::pausedKey, Value(!row.paused));
        drain();
        // Set between the two writes and after a drain, so the status left by the first write
        // cannot blur the result of the second.
        manager->status.set(row.before);
        defaults.set(LibrarySyncSettings::pausedKey, Value(row.paused));
        drain();
        EXPECT_EQ(manager->status.get(), row.after) << int(row.before.kind) << " " << row.paused;
        EXPECT_EQ(manager->isPaused.get(), row.paused);
    }

    // Switched off: engines stopped, queues emptied.
    onWork([&] { manager->core()->enqueue(uuid(5)); });
    // An ID was put in the outbox just before this, so finding it empty afterwards shows that
    // switching off really clears it.
    setEnabled(Value(false));
    drain();
    EXPECT_EQ(logged("☁️ Sync: turned off in Settings — engine stopped, no traffic"), 1u);
    EXPECT_EQ(manager->status.get(), Status::disabled());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_TRUE(manager->core()->snapshot().outbox.empty());
}

TEST_F(LibrarySyncManagerTest, PauseAndResume) {
    setEnabled(Value(true));
    makeManager();
    manager->status.set(Status::uploading(5));
    // Unlike a pause that arrives through the defaults, the direct call replaces a running
    // upload's status at once.
    manager->pauseUploads();
    EXPECT_EQ(manager->status.get(), Status::paused());
    // The drain delivers whatever the stored pause setting sets off. Handling it a second time
    // must not change the status again.
    drain();
    EXPECT_EQ(manager->status.get(), Status::paused());
    EXPECT_TRUE(manager->isPaused.get());
    // A pause does not hide sending that is still going on: the count is shown, and the status
    // returns to paused when the engine reports idle.
    manager->applyActivity(SyncEngineActivity::sending(3));
    EXPECT_EQ(manager->status.get(), Status::uploading(3));
    manager->applyActivity(SyncEngineActivity::idle(std::nullopt));
    EXPECT_EQ(manager->status.get(), Status::paused());

    manager->resumeUploads();
    EXPECT_EQ(manager->status.get(), Status::idle());
    // Resuming also clears the stored key, since otherwise the next launch would read the pause
    // again.
    EXPECT_FALSE(defaults.boolValue(LibrarySyncSettings::pausedKey));
    drain();
    EXPECT_TRUE(controller->isRunning());
    // One line for each change, although each goes through both the method call and the stored
    // setting.
    EXPECT_EQ(logged("☁️ Sync: sending suspended"), 1u);
    EXPECT_EQ(logged("☁️ Sync: sending resumed"), 1u);
}

TEST_F(LibrarySyncManagerTest, NestedZoneMigrationsThenAnExtraEnd) {
    setEnabled(Value(true));
    makeManager();
    startAndSettle();
    const cloud::ZoneID zone("shared-" + uuid(3).string(), cloud::defaultOwnerName);
    // Folder 3 is tied to the shared zone before its save is queued, while folder 4 has no such
    // entry. The two pending changes thus lie in different zones, which lets the test see that a
    // migration drops only those of the zone it names.
    controller->setFolderZone(zone.zoneName, uuid(3));
    controller->queueFolderSave(uuid(3));
    controller->queueFolderSave(uuid(4));
    ASSERT_EQ(controller->pendingChangeCount(), 2);

    manager->beginZoneMigration({zone});
    EXPECT_TRUE(manager->core()->isMaintenanceSuspended());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(manager->status.get(), Status::paused());
    // The second migration only raises the depth. The engine has already been stopped, so the log
    // line must not appear twice.
    manager->beginZoneMigration({zone});
    EXPECT_EQ(manager->maintenanceDepth(), 2);
    EXPECT_EQ(logged("☁️ Sync: engine stopped for a zone migration"), 1u);

    // Depth goes from 2 to 1. One migration is still running, so neither the core nor the engine
    // may start again.
    manager->endZoneMigration();
    drain();
    EXPECT_EQ(manager->maintenanceDepth(), 1);
    EXPECT_TRUE(manager->core()->isMaintenanceSuspended());
    EXPECT_FALSE(controller->isRunning());
    // Another setting changing meanwhile does not show the stopped engines as idle.
    defaults.set("unrelated", Value(2));
    drain();
    EXPECT_EQ(manager->status.get(), Status::paused());

    // Depth goes from 1 to 0, and only now is the suspension lifted and the engine started.
    manager->endZoneMigration();
    drain();
    EXPECT_EQ(manager->maintenanceDepth(), 0);
    EXPECT_FALSE(manager->core()->isMaintenanceSuspended());
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(logged("☁️ Sync: migration over — starting the engine again"), 1u);
    // Only the other zone's change survived the migration.
    for (const auto& change : pending()) EXPECT_NE(change.recordID.zoneID, zone);

    // The engine is stopped by hand and an end follows that has no begin. The depth must stay at
    // 0: at -1 the next begin would only bring it to 0 and the engine would run during a
    // migration. The extra end still starts a stopped engine, hence the second log line.
    controller->stop();
    manager->endZoneMigration();
    drain();
    EXPECT_EQ(manager->maintenanceDepth(), 0);
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(logged("☁️ Sync: migration over — starting the engine again"), 2u);
}

TEST_F(LibrarySyncManagerTest, ExcludedFolders) {
    makeManager();
    // The list is cleaned before it is stored: "/a/" loses its slash, the second "/b" is dropped,
    // and the rest is sorted.
    manager->setExcludedFolderPaths({"/b", "/a/", "/b"});
    EXPECT_EQ(manager->settings().excludedFolderPaths(), (std::vector<std::string>{"/a", "/b"}));
    // The settings hold the new list at once; the published copy is compared only after the main
    // queue has run.
    drain();
    EXPECT_EQ(manager->excludedFolders.get(), (std::vector<std::string>{"/a", "/b"}));

    manager->setExcludedFolderPaths({"/Photos/2024"});
    // A path matches if it is the excluded folder or lies below it. "/Photos/20245" begins with
    // the same characters but is a sibling, so the comparison must end at a path separator; the
    // parent "/Photos" is not covered either.
    for (const auto& [path, excluded] : std::vector<std::pair<std::string, bool>>{
             {"/Photos/2024", true}, {"/Photos/2024/", true}, {"/Photos/2024/Trip", true}, {"/Photos/20245", false},
             {"/Photos", false}})
        EXPECT_EQ(manager->isExcluded(path), excluded) << path;
    // The trailing slash is ignored here too, so the entry stored without one is found and
    // removed.
    manager->removeExcludedFolder("/Photos/2024/");
    EXPECT_TRUE(manager->settings().excludedFolderPaths().empty());

    // Local copies of shared folders are always out.
    LibrarySyncManager::updateHooks([](LibrarySyncManager::Hooks& h) {
        h.isInsideSharedMirror = [](const std::filesystem::path& p) { return p.string().rfind("/Shared/", 0) == 0; };
    });
    // No stored entry covers this path: the hook alone decides.
    EXPECT_TRUE(manager->isExcluded("/Shared/Anna"));
    // Unreadable data counts as no list.
    defaults.set(LibrarySyncSettings::excludedFoldersKey, Value("/Photos"));
    EXPECT_TRUE(manager->settings().excludedFolderPaths().empty());
}

TEST_F(LibrarySyncManagerTest, SidecarNotificationsReachTheSharedServiceOrTheCore) {
    setEnabled(Value(true));
    makeManager();
    std::vector<std::string> shared;
    LibrarySyncManager::updateHooks([&](LibrarySyncManager::Hooks& h) {
        h.isInsideSharedMirror = [](const std::filesystem::path& p) { return p.string().rfind("/Shared/", 0) == 0; };
        h.noteSidecarChanged = [&](const std::filesystem::path& p) { shared.push_back(p.string()); };
    });
    auto& center = platform::NotificationCenter::defaultCenter();
    // The path lies under /Shared/, so the hook gets it. The next notification names a photo
    // elsewhere, which must not reach the hook.
    center.post("XMPOrientationChanged", nullptr, {{"imageURL", Value("/Shared/Anna/a.jpg")}});
    center.post("XMPMetadataReset", nullptr, {{"imageURL", Value("/Photos/b.jpg")}});
    // This one has no imageURL, and the one after it carries a number where a path belongs. Both
    // must be passed over without a failure.
    center.post("XMPOrientationChanged", nullptr, {{"orientation", Value(3)}});
    center.post("VTFolderPreviewDidPersist", nullptr, {{"path", Value(4)}});
    drain();
    EXPECT_EQ(shared, std::vector<std::string>{"/Shared/Anna/a.jpg"});
}

TEST_F(LibrarySyncManagerTest, RefreshingSharedFoldersListsTheZonesThenAnswersOnTheMainQueue) {
    makeManager();
    std::atomic<int> listed{0};
    // The counter is atomic because the listing runs on a worker queue, while the answer and its
    // checks run on the thread that drains the main queue.
    LibrarySyncManager::updateHooks([&](LibrarySyncManager::Hooks& h) { h.refreshSharedZones = [&] { ++listed; }; });
    bool answered = false;
    manager->refreshSharedFolders([&] {
        // Checked inside the answer, which proves the order: the zones were listed before the
        // caller was told.
        EXPECT_EQ(listed.load(), 1);
        answered = true;
    });
    // The listing blocks on the cloud, so it runs on a worker queue: wait for its answer.
    for (int i = 0; i < 20000 && !answered; ++i) {
        drain();
        // The pause gives the worker time between drains. With up to 20000 rounds of at least a
        // millisecond, a lost answer ends the test after some twenty seconds instead of hanging
        // it.
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(answered);
}

TEST_F(LibrarySyncManagerTest, EnrolmentWhileOffLogsOnceAndExcludedFoldersAreSkipped) {
    makeManager();
    manager->enrollBrowsedFolder(base / "Trip", {});
    // The same folder is browsed twice with sync off. The line appears once, so moving through
    // folders does not fill the log.
    manager->enrollBrowsedFolder(base / "Trip", {});
    EXPECT_EQ(logged("☁️ Sync: off — browsed folders are not enrolled"), 1u);

    setEnabled(Value(true));
    drain();
    manager->setExcludedFolderPaths({(base / "Trip").string()});
    // Trip is excluded and "Day 1" lies below it, so it is skipped as well. The log names only the
    // last part of the path.
    manager->enrollBrowsedFolder(base / "Trip" / "Day 1", {});
    EXPECT_EQ(logged("☁️ Sync: Day 1 is among the excluded folders — skipped"), 1u);

    const auto photo = jpeg(base / "Home", "a.jpg");
    cacheLevels(photo);
    manager->enrollBrowsedFolder(base / "Home", {photo});
    // Read before any drain: the scan is shown as soon as the call returns, while the enrolment
    // itself finishes later.
    EXPECT_EQ(manager->status.get(), Status::scanning("Home"));
    drain();
    EXPECT_NE(manager->status->kind, Kind::scanning);
    auto folder = store->folderWithMacPath((base / "Home").string());
    // Two checks, because getting an answer from the store does not yet mean that a folder row was
    // found.
    ASSERT_TRUE(folder && *folder);
}

// A manager with sync on over a container of the settings file, as the program builds them.
class LibrarySyncManagerAccount : public ::testing::Test {
protected:
    // The settings file has to be written before the container is made from it, and the stored
    // setting has to be true before the manager is created, so that start() finds sync on.
    void start(const std::string& settings) {
        writeFile(cloud::CloudSettings::file(), settings);
        container = cloud::Container::withSettings(cloud::Container::libraryContainerIdentifier,
                                                   cloud::Environment::development);
        store = std::make_shared<SyncStore>(dir / "sync");
        controller = std::make_shared<SyncEngineController>(store, std::make_shared<SyncStagingTable>(), container);
        defaults.set(LibrarySyncSettings::enabledKey, Value(true));
        auto bootstrap = std::make_shared<LibraryBootstrap>(store, defaults, nullptr);
        AssetRenderPipeline::Services pipelineServices;
        // The pipeline and the scanner get plain pointers to the store and do not keep it alive;
        // the fixture's own shared pointer does that.
        pipelineServices.store = store.get();
        pipelineServices.syncDirectory = dir / "sync";
        LibraryScanner::Services scanServices;
        scanServices.store = store.get();
        scanServices.cachedTierMask = [](const std::filesystem::path&) { return std::int64_t(0); };
        // The values are matched to the members of Services by position, so a member added or
        // moved there has to be followed here.
        LibrarySyncManager::Services services{store,     std::make_shared<LibraryScanner>(scanServices),
                                              AssetRenderPipeline::create(pipelineServices),
                                              controller, bootstrap, &defaults, [](std::string) {},
                                              [](const std::filesystem::path&) {}};
        manager = LibrarySyncManager::create(services);
        manager->start();
    }
    void TearDown() override {
        // Hooks, entitlements, login name and the settings file belong to the whole process and
        // would leak into the next test. The controller is stopped before the last drain, so that
        // what it posted while stopping still runs with the manager alive.
        LibrarySyncManager::updateHooks([](LibrarySyncManager::Hooks& h) { h = {}; });
        platform::Entitlements::setFileForTesting(std::nullopt);
        cloud::CloudSettings::setLoginNameForTesting(std::nullopt);
        if (controller) controller->stop();
        platform::MainQueue::drain();
        std::filesystem::remove(cloud::CloudSettings::file());
    }
    // Nothing is escaped, so a folder or user with a quote or a backslash would give broken JSON.
    std::string accountFolder(const std::filesystem::path& folder, const std::string& user) const {
        return "{\"accountFolder\": \"" + folder.string() + "\", \"user\": \"" + user + "\"}";
    }

    // Members are destroyed from the bottom up: the manager goes first, then the controller and
    // the store it uses, then the defaults, and the folder holding their files last.
    TempDir dir;
    platform::UserDefaults defaults{"account-tests", dir / "defaults"};
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<SyncStore> store;
    std::shared_ptr<SyncEngineController> controller;
    std::shared_ptr<LibrarySyncManager> manager;
};

// Signing out of the account while sync is on shows the error; sync stays on.
TEST_F(LibrarySyncManagerAccount, SigningOutWithSyncOnShowsTheError) {
    start(accountFolder(dir / "account", "alice"));
    // The engine start and the account lookup finish on other threads and report through the main
    // queue, so each attempt drains it before looking.
    ASSERT_TRUE(eventually([&] {
        platform::MainQueue::drain();
        return controller->isRunning() && manager->accountStatus.get() == 1;
    }));

    // Login name and settings file are both changed before the single reload, which then meets the
    // signed-out state as a whole.
    cloud::CloudSettings::setLoginNameForTesting(std::string());
    writeFile(cloud::CloudSettings::file(), accountFolder(dir / "account", ""));
    container->reloadSettings();
    EXPECT_TRUE(eventually([&] {
        platform::MainQueue::drain();
        // Both values are awaited together, since the status and the account number need not
        // change in the same step.
        return manager->status.get() == LibrarySyncStatus::error("Sign in to the cloud store to sync") &&
               manager->accountStatus.get() == 3;
    })) << int(manager->status->kind) << " " << manager->accountStatus.get();
    EXPECT_EQ(manager->lastError.get(), std::optional<std::string>("No cloud account"));
    // Signing out changes what is shown, not the user's choice: the stored setting stays true, so
    // sync can go on after a new sign-in.
    EXPECT_TRUE(manager->enabled());
}

// A store that could not be reached at the start (a server that answered late) starts the
// engines once the account is there.
TEST_F(LibrarySyncManagerAccount, AnAccountThatBecomesAvailableLaterStartsTheEngines) {
    // A plain file stands where the account folder should be, so the account cannot be reached
    // however often it is tried.
    writeFile(dir / "not a folder", "x");
    start(accountFolder(dir / "not a folder", "alice"));
    ASSERT_TRUE(eventually([&] {
        platform::MainQueue::drain();
        return manager->status.get() == LibrarySyncStatus::error("Sign in to the cloud store to sync");
    }));
    // The launch has ended in the account error and no engine was left running, so a running one
    // further down can only come from the reload.
    EXPECT_FALSE(controller->isRunning());

    writeFile(cloud::CloudSettings::file(), accountFolder(dir / "account", "alice"));
    container->reloadSettings();
    EXPECT_TRUE(eventually([&] {
        platform::MainQueue::drain();
        // Leaving the error is part of the condition, because a running engine with the old
        // message still on show would not be enough.
        return controller->isRunning() && manager->accountStatus.get() == 1 && manager->status->kind != Kind::error;
    })) << int(manager->status->kind) << " " << manager->accountStatus.get();
}

// A store that answered only after the launch's reads: the published galleries, the shared
// zones and the one-time folder replay are read once it answers, not lost for the session;
// expired originals are swept and unsent answers to original requests go then too.
TEST_F(LibrarySyncManagerAccount, WhatTheLaunchReadsOfTheStoreIsReadOnceItAnswers) {
    writeFile(dir / "entitlements.json",
              R"({"com.apple.developer.icloud-container-identifiers": ["iCloud.ostrelapp.plumbrook"]})");
    platform::Entitlements::setFileForTesting(dir / "entitlements.json");
    // The account status each read met.
    struct Reads {
        std::mutex mutex;
        std::vector<int> galleries, zones, sweeps, answers;
    };
    // Each hook holds its own share of the lists. A call that comes late from another thread still
    // finds them alive after the test body has returned.
    auto reads = std::make_shared<Reads>();
    // The argument picks one of the four lists, and a copy is returned under the lock, so the
    // checks never read a list while a hook is adding to it.
    const auto seen = [reads](std::vector<int> Reads::*list) {
        std::lock_guard guard(reads->mutex);
        return (*reads).*list;
    };
    LibrarySyncManager::updateHooks([&](LibrarySyncManager::Hooks& h) {
        // What is noted is the account status at the moment of the call, not just the fact of the
        // call. A read made too early would therefore show up with a different number.
        h.startGallerySync = [this, reads] {
            std::lock_guard guard(reads->mutex);
            reads->galleries.push_back(static_cast<int>(container->accountStatus()));
        };
        h.refreshSharedZones = [this, reads] {
            std::lock_guard guard(reads->mutex);
            reads->zones.push_back(static_cast<int>(container->accountStatus()));
        };
        h.sweepExpiredOriginals = [this, reads] {
            std::lock_guard guard(reads->mutex);
            reads->sweeps.push_back(static_cast<int>(container->accountStatus()));
        };
        h.resumeOriginalAnswers = [this, reads] {
            std::lock_guard guard(reads->mutex);
            reads->answers.push_back(static_cast<int>(container->accountStatus()));
        };
    });
    writeFile(dir / "not a folder", "x");
    start(accountFolder(dir / "not a folder", "alice"));
    ASSERT_TRUE(eventually([&] {
        platform::MainQueue::drain();
        return manager->status.get() == LibrarySyncStatus::error("Sign in to the cloud store to sync");
    }));
    // The replay is done once and then marked in the defaults. With the store out of reach the
    // mark must stay unset, or the replay would never be made up for.
    EXPECT_FALSE(defaults.boolValue(LibraryBootstrap::folderReplayDoneKey));

    writeFile(cloud::CloudSettings::file(), accountFolder(dir / "account", "alice"));
    container->reloadSettings();
    EXPECT_TRUE(eventually([&] {
        platform::MainQueue::drain();
        // The replay has no hook here, so its mark in the defaults stands in as the sign that it
        // has run.
        return controller->isRunning() && !seen(&Reads::galleries).empty() && !seen(&Reads::zones).empty() &&
               !seen(&Reads::sweeps).empty() && defaults.boolValue(LibraryBootstrap::folderReplayDoneKey);
    })) << seen(&Reads::galleries).size() << " " << seen(&Reads::zones).size() << " " << seen(&Reads::sweeps).size();
    const int available = static_cast<int>(cloud::AccountStatus::available);
    // One entry with the available status means two things: nothing was read while the store was
    // out of reach, and nothing was read twice afterwards.
    for (auto list : {&Reads::galleries, &Reads::zones, &Reads::sweeps, &Reads::answers})
        EXPECT_EQ(seen(list), std::vector<int>{available});
}

}  // namespace
}  // namespace vt::test
