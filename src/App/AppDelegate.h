// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "App/Opening/OpenLocationServices.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::cloud {
struct ShareMetadata;
struct ZoneID;
}  // namespace vt::cloud

namespace vt {

class SharedGalleryService;

// Brings the long-lived services up in a fixed order when launching finishes and reacts to
// termination, reopening, Select All and locations handed over by the desktop. Window work
// is handed to the Qt layer through the on… callbacks, so all of it runs without a display.
//
// A cloud share invitation URL handed over like a location (command line, second launch)
// is accepted instead of opened.
class AppDelegate {
public:
    using URL = std::filesystem::path;

    // One step of the launch sequence, run in list order.
    struct LaunchStep {
        const char* name;
        void (AppDelegate::*run)();
    };
    // The launch sequence in its binding order. Steps whose service this build does not have
    // yet are listed by name and do nothing.
    static const std::vector<LaunchStep>& launchSteps();

    // Step 21: give the application its dark appearance.
    std::function<void()> onSetDarkAppearance;
    // Step 22 (queued): resize the first main-capable window to its screen's visible frame.
    std::function<void()> onResizeFirstWindow;
    // Queued after launch: show the feedback palette again when it was left showing.
    std::function<void()> onRestoreFeedbackPalette;
    // Queued after launch: put the Presets menu into the main menu bar.
    std::function<void()> onInstallPresetsMenu;
    // Reopen: bring every window forward (true) or only the first one (false).
    std::function<void(bool allWindows)> onBringWindowsForward;
    // Opening a location: close every visible window but the first, activate the
    // application, bring the first visible window forward.
    std::function<void()> onCloseExtraVisibleWindows;
    std::function<void()> onActivateApplication;
    std::function<void()> onBringFirstVisibleWindowForward;
    // Right before the sync manager starts, its services connected (the sync tool reads its
    // folders into the store here, before the engines' first fetch).
    std::function<void()> onLibrarySyncStarting;
    // Told the name of each launch step as it starts (queued blocks included).
    std::function<void(const std::string& step)> onLaunchStep;

    // The folder-model operations that opening uses.
    OpenLocationServices openServices = OpenLocationServices::shared();
    // Receives a share invitation URL; unless replaced, reads what it opens in the library's
    // container and hands that to acceptShare.
    std::function<void(const std::string& url)> acceptShareInvitation;
    // Shows the viewer window of a gallery share (queued on the main queue by acceptShare).
    std::function<void(const cloud::ShareMetadata& metadata)> onOpenSharedGallery;
    // A library folder share was accepted: its zone and the owner's name, when known.
    std::function<void(const cloud::ZoneID& zone, const std::optional<std::string>& ownerName)> onLibraryFolderShareAccepted;
    // Accepts library folder shares; the process-wide service unless replaced.
    SharedGalleryService* sharedGalleryService = nullptr;

    void applicationDidFinishLaunching();
    // The launch of the window-less front end: the steps of headlessLaunchSteps, in the
    // launch's order, so the sync tool gives sync the same services the application does.
    void launchHeadless();
    static const std::vector<std::string>& headlessLaunchSteps();
    void applicationWillTerminate();
    // Returns true always; brings every window forward when some are visible, else the first.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool applicationShouldOpenUntitledFile() const { return false; }
    // Posts "SelectAllImages" without object or user info.
    void selectAll();

    // A path handed over by the desktop; opens it and returns true in every case.
    bool openFile(const std::string& path);
    // Opens the first URL only; an empty list does nothing. A share invitation URL is
    // accepted, after the application is activated.
    void openURLs(const std::vector<URL>& urls);
    // A folder becomes a favourite unless it is one and is opened; a file's folder does and
    // the file is revealed. A path that does not exist opens nothing.
    void openLocation(const URL& url);
    // The user accepted a share: invitations of another container are ignored, a gallery
    // opens its viewer window, a library folder is accepted here.
    void acceptShare(const cloud::ShareMetadata& metadata);

private:
    void step(const char* name);

    // Launch steps, in order.
    void logStartedBanner();
    void logAppVersion();
    void logOperatingSystemVersion();
    void logCloudKitEnvironment();
    void installBrowserUndo();
    void installDevelopOrientationProvider();
    void installThumbnailCacheProviders();
    void installSidecarRedirectHooks();
    void connectSidecarReaders();
    void startOfflineShadow();
    void markImageDecoderInitialized();
    void logImageDecoderInitialized();
    void startFeedbackOutbox();
    void installCrashHandlers();
    void logFeedbackBuildType();
    void queueFeedbackPaletteRestore();
    void createUpdater();
    void startFilmEngineDiscovery();
    void queuePresetsMenuAndFavourites();
    void startLibrarySync();
    void refreshShareBadges();
    void setDarkAppearance();
    void queueWindowResize();
};

}  // namespace vt
