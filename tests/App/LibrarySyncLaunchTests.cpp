// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppDelegate.h"
#include "Browser/Model/FolderManager.h"
#include "Cache/Generation/DevelopedRender.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/RawProxy/ProxyQuarantine.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Security/Entitlements.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "Sync/Engine/SyncEngineController.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/Store/SyncStore.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace vt {
namespace {

std::ptrdiff_t lineWith(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return std::ptrdiff_t(i);
    return -1;
}

// The user's choice and the entitlements first: the shared manager's engine controller picks
// its container when it is made, and a later change of the choice would bring sync up before
// the launch does. False when this process has launched already.
bool turnSyncOnInAnEntitledBuild(const test::TempDir& dir) {
    platform::UserDefaults::standard().set(LibrarySyncSettings::enabledKey, Value(true));
    test::writeFile(dir / "entitlements.json",
                    R"({"com.apple.developer.icloud-container-identifiers": ["iCloud.ostrelapp.plumbrook"]})");
    platform::Entitlements::setFileForTesting(dir / "entitlements.json");
    if (!LibrarySyncManager::shared().started()) return true;
    platform::Entitlements::setFileForTesting(std::nullopt);
    return false;
}

// Pumps the main queue until the engines run and `alsoDone` holds (about 30 s at most).
void pumpUntilTheEnginesRun(const std::function<bool()>& alsoDone = [] { return true; }) {
    for (int i = 0; i < 3000 && !(LibrarySyncManager::shared().controller().isRunning() && alsoDone()); ++i) {
        platform::MainQueue::drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    platform::MainQueue::drain();
}

// A user who turned sync on, in a build entitled to the library container: the launch's
// sync step brings the engines up, in its order.
TEST(LaunchSequence, TheSyncStepStartsSyncTheUserTurnedOn) {
    test::TempDir dir;
    if (!turnSyncOnInAnEntitledBuild(dir)) GTEST_SKIP() << "the process already launched once";

    // The previous run ended while rendering the proxy of a photo that still owes its record
    // (its disk is not mounted, so nothing else settles that photo's debts).
    using Pending = VTSyncStoreLite::Pending;
    const VTSyncStoreLite::FolderRow folder{UUID::random(), "/mnt/vantrel-absent/Trip", "Trip", "Disk", "VantrelLibrary"};
    VTSyncStoreLite::AssetRow raw;
    raw.assetID = UUID::random();
    raw.folderID = folder.folderID;
    raw.rootPath = folder.macPath;
    raw.relativePath = "IMG_1.CR2";
    raw.fileModifiedAt = Date(std::chrono::seconds(1700000000));
    raw.pendingMask = Pending::record | Pending::proxy;
    ASSERT_TRUE(SyncStore::shared().withOpenStore([&](VTSyncStoreLite& lite) { return lite.upsertFolder(folder); }));
    ASSERT_TRUE(SyncStore::shared().upsertAsset(raw));
    test::writeFile(proxyCrashFencePath(), folder.macPath + "/IMG_1.CR2");
    const auto pendingMask = [&] {
        auto row = SyncStore::shared().asset(raw.assetID);
        return row && *row ? (*row)->pendingMask : -1;
    };

    AppDelegate delegate;
    delegate.openServices.mappedFolderURLs = [] { return std::vector<std::filesystem::path>{}; };
    const std::vector<std::string> lines = test::bufferedLogLines([&] {
        delegate.applicationDidFinishLaunching();
        pumpUntilTheEnginesRun([&] { return (pendingMask() & Pending::proxy) == 0; });
    });
    platform::Entitlements::setFileForTesting(std::nullopt);

    ASSERT_TRUE(LibrarySyncManager::shared().controller().isRunning());
    // Sync's recovery read the fence: the file is quarantined and its proxy debt settled.
    EXPECT_FALSE(std::filesystem::exists(proxyCrashFencePath()));
    const auto quarantined = quarantinedProxyPaths();
    EXPECT_EQ(std::count(quarantined.begin(), quarantined.end(), folder.macPath + "/IMG_1.CR2"), 1);
    EXPECT_EQ(pendingMask(), Pending::record);
    EXPECT_EQ(LibrarySyncManager::shared().accountStatus.get(), 1);
    // The browser hands its listed folders to sync.
    EXPECT_TRUE(bool(FolderManager::shared().services().enrollBrowsedFolder));
    const std::vector<std::string> order = {
        "☁️ Sync: on — starting the engine",
        "📁 bootstrap: first sync of this installation — folders first, the photos wait",
        "☁️ Sync: engines on for iCloud.ostrelapp.plumbrook (private + shared)"};
    std::ptrdiff_t previous = -1;
    for (const std::string& text : order) {
        const std::ptrdiff_t at = lineWith(lines, text);
        EXPECT_GT(at, previous) << text;
        previous = at;
    }
    EXPECT_EQ(lineWith(lines, "☁️ Sync: off ("), -1);
    LibrarySyncManager::shared().controller().stop();
}

// The sync tool's launch: the application's own steps without its windows, so that every
// record sync fetches finds the service that owns it.
TEST(HeadlessLaunch, GivesSyncEveryServiceTheApplicationGivesIt) {
    test::TempDir dir;
    if (!turnSyncOnInAnEntitledBuild(dir)) GTEST_SKIP() << "the process already launched once";

    AppDelegate delegate;
    std::vector<std::string> steps;
    delegate.onLaunchStep = [&steps](const std::string& step) { steps.push_back(step); };
    std::optional<bool> startedBeforeHook;
    delegate.onLibrarySyncStarting = [&startedBeforeHook] {
        startedBeforeHook = LibrarySyncManager::shared().started();
    };
    delegate.launchHeadless();
    pumpUntilTheEnginesRun();
    platform::Entitlements::setFileForTesting(std::nullopt);
    ASSERT_TRUE(LibrarySyncManager::shared().controller().isRunning());

    EXPECT_EQ(steps, AppDelegate::headlessLaunchSteps());
    EXPECT_EQ(startedBeforeHook, std::optional<bool>(false)) << "the tool's folders go in before the start";

    // Shared folders, other devices' folders, originals, galleries and people.
    const XMPSyncApplier::Hooks router = XMPSyncApplier::hooks();
    EXPECT_TRUE(router.foreignDeviceFolderIDs);
    EXPECT_TRUE(router.applySharedFolderRecords);
    EXPECT_TRUE(router.handleDeletedSharedFolderRecords);
    EXPECT_TRUE(router.handleDeletedSharedScopeRecords);
    EXPECT_TRUE(router.removeSharedZone);
    EXPECT_TRUE(router.receiveOriginals);
    EXPECT_TRUE(router.handleDeletedOriginalRequests);
    EXPECT_TRUE(router.applyFetchedGalleries);
    EXPECT_TRUE(router.applyDeletedGalleries);
    // The tool waits for each of them before it ends.
    EXPECT_TRUE(router.finishSharedFolderWork);
    EXPECT_TRUE(router.finishOriginalsWork);
    EXPECT_TRUE(router.finishGalleryWork);
    EXPECT_TRUE(XMPSyncApplier::hasPeopleServices());
    const LibrarySyncManager::Hooks manager = LibrarySyncManager::hooks();
    EXPECT_TRUE(manager.startParticipants);
    EXPECT_TRUE(manager.startGallerySync);
    EXPECT_TRUE(manager.sweepExpiredOriginals);
    EXPECT_TRUE(manager.isInsideSharedMirror);
    EXPECT_TRUE(manager.noteSidecarChanged);
    // The thumbnails it sends are developed and turned as the application's are.
    EXPECT_TRUE(hasDevelopEngine());
    EXPECT_TRUE(bool(MultiResolutionCache::shared().sidecarMetadata));
    LibrarySyncManager::shared().controller().stop();
}

}  // namespace
}  // namespace vt
