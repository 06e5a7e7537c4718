// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppDelegate.h"

#include "App/Launch/LibrarySyncWiring.h"
#include "App/Launch/MetadataLaunchWiring.h"
#include "App/Launch/PresetsMenuWiring.h"
#include "App/Launch/PublishLaunchWiring.h"
#include "App/Launch/ThumbnailCacheWiring.h"
#include "Browser/Undo/BrowserUndo.h"
#include "Decoder/ImageIODecoder.h"
#include "Feedback/Crash/CrashHandlers.h"
#include "Feedback/FeedbackContext.h"
#include "Feedback/FeedbackSettings.h"
#include "Feedback/ZUVEFeedbackQueue.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Bundle/Bundle.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "SharedFolders/Badges/FolderShareBadges.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Utils/CloudKit/CloudKitEnvironment.h"
#include "Utils/Launch/LaunchInstalls.h"
#include "Utils/Logging/BufferedLogger.h"
#include "Utils/Logging/Log.h"
#include "Utils/Updater/VTUpdater.h"

#include <algorithm>
#include <string>

namespace vt {

namespace {

std::string shortVersionString() {
    const ValueMap info = platform::Bundle::infoDictionary();
    const auto found = info.find("CFBundleShortVersionString");
    if (found != info.end())
        if (const std::string* text = found->second.asString()) return *text;
    return "Unknown";
}

}  // namespace

const std::vector<AppDelegate::LaunchStep>& AppDelegate::launchSteps() {
    static const std::vector<LaunchStep> steps = {
        {"logStartedBanner", &AppDelegate::logStartedBanner},
        {"logAppVersion", &AppDelegate::logAppVersion},
        {"logOperatingSystemVersion", &AppDelegate::logOperatingSystemVersion},
        {"logCloudKitEnvironment", &AppDelegate::logCloudKitEnvironment},
        {"installBrowserUndo", &AppDelegate::installBrowserUndo},
        {"installDevelopOrientationProvider", &AppDelegate::installDevelopOrientationProvider},
        {"installThumbnailCacheProviders", &AppDelegate::installThumbnailCacheProviders},
        {"installSidecarRedirectHooks", &AppDelegate::installSidecarRedirectHooks},
        {"connectSidecarReaders", &AppDelegate::connectSidecarReaders},
        {"startOfflineShadow", &AppDelegate::startOfflineShadow},
        {"markImageDecoderInitialized", &AppDelegate::markImageDecoderInitialized},
        {"logImageDecoderInitialized", &AppDelegate::logImageDecoderInitialized},
        {"startFeedbackOutbox", &AppDelegate::startFeedbackOutbox},
        {"installCrashHandlers", &AppDelegate::installCrashHandlers},
        {"logFeedbackBuildType", &AppDelegate::logFeedbackBuildType},
        {"queueFeedbackPaletteRestore", &AppDelegate::queueFeedbackPaletteRestore},
        {"createUpdater", &AppDelegate::createUpdater},
        {"startFilmEngineDiscovery", &AppDelegate::startFilmEngineDiscovery},
        {"queuePresetsMenuAndFavourites", &AppDelegate::queuePresetsMenuAndFavourites},
        {"startLibrarySync", &AppDelegate::startLibrarySync},
        {"refreshShareBadges", &AppDelegate::refreshShareBadges},
        {"setDarkAppearance", &AppDelegate::setDarkAppearance},
        {"queueWindowResize", &AppDelegate::queueWindowResize},
    };
    return steps;
}

// What the window-less front end (the sync tool) runs of the launch: every service that sync
// hands records, sidecars and photos to, but no window, feedback, updater or offline shadow,
// which belong to the application alone.
const std::vector<std::string>& AppDelegate::headlessLaunchSteps() {
    static const std::vector<std::string> names = {
        "logStartedBanner",      "logAppVersion",         "logOperatingSystemVersion",
        "logCloudKitEnvironment", "installDevelopOrientationProvider", "installThumbnailCacheProviders",
        "installSidecarRedirectHooks", "connectSidecarReaders", "markImageDecoderInitialized",
        "startLibrarySync"};
    return names;
}

void AppDelegate::launchHeadless() {
    const std::vector<std::string>& names = headlessLaunchSteps();
    for (const LaunchStep& s : launchSteps()) {
        if (std::find(names.begin(), names.end(), s.name) == names.end()) continue;
        step(s.name);
        (this->*s.run)();
    }
}

void AppDelegate::step(const char* name) {
    if (onLaunchStep) onLaunchStep(name);
}

void AppDelegate::applicationDidFinishLaunching() {
    for (const LaunchStep& s : launchSteps()) {
        step(s.name);
        (this->*s.run)();
    }
}

void AppDelegate::logStartedBanner() {
    VT_LOG("==================== Plumbrook Started ====================");
}

void AppDelegate::logAppVersion() {
    VT_LOG("App Version: " + shortVersionString());
}

void AppDelegate::logOperatingSystemVersion() {
    VT_LOG("Operating system: " + platform::Bundle::operatingSystemVersion());
}

void AppDelegate::logCloudKitEnvironment() {
    VT_LOG("Cloud store environment: " + CloudKitEnvironment::current().rawValue() + " (" + CloudKitEnvironment::reason() +
           ")");
}

// Before any window or service writes a sidecar, so that every announced write is undoable.
void AppDelegate::installBrowserUndo() {
    BrowserUndo::shared().install();
    LaunchInstalls::note("browser undo (sidecar undo hook)", [] {
        return SidecarUndoHook::beginTransaction() && SidecarUndoHook::recordOutsideTransaction();
    });
}

void AppDelegate::installDevelopOrientationProvider() {
    launch::installDevelopOrientationProvider();
}

void AppDelegate::installThumbnailCacheProviders() {
    launch::installThumbnailCacheProviders();
    launch::connectThumbnailCache();
    // The cache's develop invalidations and rotations (and the browser undo) reach publishing.
    launch::connectWebRepublisher();
}

void AppDelegate::installSidecarRedirectHooks() {
    launch::installSidecarRedirectHooks();
}

void AppDelegate::connectSidecarReaders() {
    launch::connectSidecarReaders();
}

void AppDelegate::startOfflineShadow() {
    launch::startOfflineShadow();
}

void AppDelegate::markImageDecoderInitialized() {
    ImageIODecoder::initialize();
}

void AppDelegate::logImageDecoderInitialized() {
    VT_LOG("✅ ImageIODecoder initialized (libjpeg-turbo, libpng, libtiff, giflib and libheif; LibRaw for camera RAW)");
    VT_LOG(std::string(61, '='));
}

// The feedback outbox: a packager's feedback.json beside the executable may name the
// service; then the network monitor, pending count and first pass, and the keep-alive.
void AppDelegate::startFeedbackOutbox() {
    registerPackagedFeedbackSettings(platform::Bundle::executableDirectory() / packagedFeedbackSettingsFileName,
                                     platform::UserDefaults::standard());
    ZUVEFeedbackQueue::shared().start();
    LaunchInstalls::note("feedback outbox", [] { return ZUVEFeedbackQueue::shared().isStarted(); });
    ZUVEFeedbackQueue::sendKeepalive();
}

// After the outbox, which the previous run's crash report goes to.
void AppDelegate::installCrashHandlers() {
    vt::installCrashHandlers();
    LaunchInstalls::note("crash handlers", &crashHandlersInstalled);
}

void AppDelegate::logFeedbackBuildType() {
    VT_LOG("Feedback build type: " + feedbackBuildChannel());
}

void AppDelegate::queueFeedbackPaletteRestore() {
    platform::onMain([this] {
        step("restoreFeedbackPalette");
        if (onRestoreFeedbackPalette) onRestoreFeedbackPalette();
    });
}

void AppDelegate::createUpdater() {
    VTUpdater::shared();
}

// The film engine never runs as an extension here, so its discovery task never starts.
void AppDelegate::startFilmEngineDiscovery() {}

void AppDelegate::queuePresetsMenuAndFavourites() {
    platform::onMain([this] {
        step("installPresetsMenu");
        launch::connectPresetsMenu();
        if (onInstallPresetsMenu) onInstallPresetsMenu();
        const std::vector<URL> favourites =
            openServices.mappedFolderURLs ? openServices.mappedFolderURLs() : std::vector<URL>{};
        step("restorePersistedFavouritePreviews");
        launch::restoreFavouritePreviews(favourites);
        step("refreshFavouritePreviews");
        launch::refreshFavouritePreviews(favourites);
        step("trackFavouriteFolders");
        launch::trackFavouriteFolders(favourites);
    });
}

// The RAW proxy crash fence is left to sync's own start-up recovery: only sync renders
// proxies, and that recovery also settles the fenced photo's proxy debt.
void AppDelegate::startLibrarySync() {
    launch::connectLibrarySync();
    if (onLibrarySyncStarting) onLibrarySyncStarting();
    LibrarySyncManager::shared().start();
}

// Right after library sync starts, so the first badges read the store it opened.
void AppDelegate::refreshShareBadges() { FolderShareBadges::shared().refresh(); }

void AppDelegate::setDarkAppearance() {
    if (onSetDarkAppearance) onSetDarkAppearance();
}

void AppDelegate::queueWindowResize() {
    platform::onMain([this] {
        step("resizeFirstWindow");
        if (onResizeFirstWindow) onResizeFirstWindow();
    });
}

void AppDelegate::applicationWillTerminate() {
    ImageIODecoder::shutdown();
    VT_LOG("App terminating");
    // The last second of buffered lines would otherwise be lost with the process.
    BufferedLogger::shared().flushNow();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (onBringWindowsForward) onBringWindowsForward(hasVisibleWindows);
    return true;
}

void AppDelegate::selectAll() {
    platform::NotificationCenter::defaultCenter().post("SelectAllImages");
}

}  // namespace vt
