// SPDX-License-Identifier: GPL-3.0-or-later
// The sync tool's launch: the application's own steps without its windows, so that every
// record sync fetches finds the service that owns it.
#include "App/AppDelegate.h"
#include "Cache/Generation/DevelopedRender.h"
#include "Cache/MultiResolutionCache.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Security/Entitlements.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "Sync/Engine/SyncEngineController.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vt {
namespace {

// Launches the delegate without windows, pumps the main queue by hand until the sync controller
// runs, then checks that the hooks are filled. They are only tested for presence, none is called.
TEST(HeadlessLaunch, GivesSyncEveryServiceTheApplicationGivesIt) {
    platform::UserDefaults::standard().set(LibrarySyncSettings::enabledKey, Value(true));
    test::TempDir dir;
    test::writeFile(dir / "entitlements.json",
                    R"({"com.apple.developer.icloud-container-identifiers": ["iCloud.ostrelapp.plumbrook"]})");
    platform::Entitlements::setFileForTesting(dir / "entitlements.json");
    // The manager is shared by the whole process, so after an earlier launch the check that it had
    // not started before the hook could not hold. The entitlements override is taken back first
    // because GTEST_SKIP leaves the test at once.
    if (LibrarySyncManager::shared().started()) {
        platform::Entitlements::setFileForTesting(std::nullopt);
        GTEST_SKIP() << "the process already launched once";
    }

    AppDelegate delegate;
    std::vector<std::string> steps;
    delegate.onLaunchStep = [&steps](const std::string& step) { steps.push_back(step); };
    // Optional, so that a hook that was never called (nullopt) is told apart from one called too
    // late (true).
    std::optional<bool> startedBeforeHook;
    delegate.onLibrarySyncStarting = [&startedBeforeHook] {
        startedBeforeHook = LibrarySyncManager::shared().started();
    };
    delegate.launchHeadless();
    // No event loop runs here, so this thread drains the queue itself. The wait ends as soon as
    // the controller runs, and gives up after 3000 rounds of 10 ms, about 30 seconds.
    for (int i = 0; i < 3000 && !LibrarySyncManager::shared().controller().isRunning(); ++i) {
        platform::MainQueue::drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    platform::MainQueue::drain();
    // Taken back before the ASSERT below, which would leave the test on failure and keep the
    // override for later tests.
    platform::Entitlements::setFileForTesting(std::nullopt);
    ASSERT_TRUE(LibrarySyncManager::shared().controller().isRunning());

    // Compares the whole list, so a missing, extra or moved step fails.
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
    // The controller belongs to the process and would go on running after this test. The checks
    // above since the start are EXPECTs, so a failure among them still gets here.
    LibrarySyncManager::shared().controller().stop();
}

}  // namespace
}  // namespace vt
