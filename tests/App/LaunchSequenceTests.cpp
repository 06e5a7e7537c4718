// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppDelegate.h"
#include "App/Launch/MetadataLaunchWiring.h"
#include "App/Launch/PublishLaunchWiring.h"
#include "Browser/Model/FolderManager.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/RawProxy/ProxyQuarantine.h"
#include "Decoder/ImageIODecoder.h"
#include "Feedback/Crash/CrashReport.h"
#include "Feedback/ZUVEFeedbackQueue.h"
#include "Metadata/Orientation/XMPOrientation.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Metadata/Sidecar/XMPWriteError.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/Paths.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "Publish/Republish/WebRepublisher.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Utils/Logging/FileLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vt {
namespace {

// The messages of the log file's lines, header skipped: "[time] [File.cpp:12] message".
std::vector<std::string> loggedMessages() {
    // Reads the file as it is at the moment of the call, so lines logged later are not in the
    // result. Lines that do not open with a bracket, such as the header or the rest of a message
    // with line breaks, are dropped.
    std::istringstream lines(test::readFile(FileLogger::shared().logFileURL()));
    std::vector<std::string> messages;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '[') continue;
        // In "[10:00] [A.cpp:12] Hi" the first search stops at 6, the second starts at 9, past the
        // "] [", and stops at 17; the message begins at 19. A "] " inside the message itself is
        // kept, as only the first one after the location counts.
        const auto location = line.find("] [");
        const auto end = line.find("] ", location + 3);
        // When the first search fails, npos + 3 wraps round to 2 and the second search may still
        // find something, so both results are checked.
        if (location == std::string::npos || end == std::string::npos) continue;
        messages.push_back(line.substr(end + 2));
    }
    return messages;
}

// Index of the first message that starts with the prefix, or -1. The result is signed so that
// callers can compare a missing message with the others.
std::ptrdiff_t indexOf(const std::vector<std::string>& messages, const std::string& prefix) {
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (messages[i].rfind(prefix, 0) == 0) return std::ptrdiff_t(i);
    return -1;
}

// Goes through one whole run: leftovers of a crashed run are laid out, the launch method returns,
// the main queue is drained, the delegate terminates, and only then is the log read. The order
// matters, as each stage is checked against what the one before it left.
TEST(LaunchSequence, RunsStepsAndQueuedBlocksInOrderAndLogsEachLineOnce) {
    AppDelegate delegate;
    std::vector<std::string> steps;
    // The hooks below write to the same list in parentheses, so the list also shows that an action
    // ran right after its step was announced, as "(resized)" after "resizeFirstWindow".
    delegate.onLaunchStep = [&](const std::string& step) { steps.push_back(step); };
    int darkAppearance = 0, resize = 0;
    delegate.onSetDarkAppearance = [&] { ++darkAppearance; };
    delegate.onResizeFirstWindow = [&] {
        ++resize;
        steps.push_back("(resized)");
    };
    delegate.onRestoreFeedbackPalette = [&] { steps.push_back("(palette restored)"); };
    // Gives the launch an empty list of mapped folders in place of the real one.
    delegate.openServices.mappedFolderURLs = [] { return std::vector<std::filesystem::path>{}; };
    // The previous run crashed, and the user lets such reports go unasked.
    const std::filesystem::path note = platform::Paths::appSupportFolder() / "pending_crash.txt";
    test::writeFile(note, "NATIVE SIGNAL 11\n");
    platform::UserDefaults::standard().set(crashReportConsentKey, Value("always"));
    // A RAW proxy render ended that run too; sync is off, so its recovery is not run.
    const std::filesystem::path fence = proxyCrashFencePath();
    test::writeFile(fence, "/photos/Trip/IMG_1.CR2");

    delegate.applicationDidFinishLaunching();
    // Nothing queued runs before the launch method returns.
    EXPECT_EQ(resize, 0);
    // The appearance is set during the launch method itself, unlike the resize, which is still
    // waiting in the queue.
    EXPECT_EQ(darkAppearance, 1);
    // Runs the queued blocks on this thread; everything from "restoreFeedbackPalette" on in the
    // list below comes from here.
    platform::MainQueue::drain();

    const std::vector<std::string> expected = {
        "logStartedBanner", "logAppVersion", "logOperatingSystemVersion", "logCloudKitEnvironment",
        "installBrowserUndo", "installDevelopOrientationProvider", "installThumbnailCacheProviders",
        "installSidecarRedirectHooks", "connectSidecarReaders", "startOfflineShadow",
        "markImageDecoderInitialized", "logImageDecoderInitialized", "startFeedbackOutbox",
        "installCrashHandlers", "logFeedbackBuildType", "queueFeedbackPaletteRestore", "createUpdater",
        "startFilmEngineDiscovery", "queuePresetsMenuAndFavourites", "startLibrarySync", "refreshShareBadges",
        "setDarkAppearance", "queueWindowResize",
        // The three queued blocks, in queue order.
        "restoreFeedbackPalette", "(palette restored)", "installPresetsMenu", "restorePersistedFavouritePreviews",
        "refreshFavouritePreviews", "trackFavouriteFolders", "resizeFirstWindow", "(resized)"};
    // Compares names, count and order at once, so a step added to the launch has to be added to
    // the list too.
    EXPECT_EQ(steps, expected);

    // The services the steps wire.
    EXPECT_TRUE(bool(SidecarUndoHook::beginTransaction()));
    EXPECT_TRUE(bool(SidecarUndoHook::recordOutsideTransaction()));
    EXPECT_TRUE(ImageIODecoder::isInitialized());
    EXPECT_TRUE(ZUVEFeedbackQueue::shared().isStarted());
    // The crash note became a report in the outbox (no feedback service is set up here).
    EXPECT_FALSE(std::filesystem::exists(note));
    // The fence waits for sync's own recovery, which settles the photo's proxy debt too.
    EXPECT_EQ(test::readFile(fence), "/photos/Trip/IMG_1.CR2");
    // Together with the untouched fence this shows that the launch did not act on the interrupted
    // render: the photo is not quarantined.
    EXPECT_TRUE(quarantinedProxyPaths().empty());
    // Removed by hand since nothing in this run consumes it; a later launch in the same HOME would
    // find it again.
    std::filesystem::remove(fence);
    const std::filesystem::path outbox = platform::Paths::appSupportFolder() / "feedback-outbox";
    // ASSERT, because is_empty throws when the folder does not exist.
    ASSERT_TRUE(std::filesystem::is_directory(outbox));
    EXPECT_FALSE(std::filesystem::is_empty(outbox));
    EXPECT_TRUE(bool(MultiResolutionCache::shared().sidecarMetadata));
    EXPECT_TRUE(bool(MultiResolutionCache::shared().sourceIdentityProvider));
    EXPECT_TRUE(bool(MultiResolutionCache::shared().cacheSuffixOverrideProvider));
    EXPECT_TRUE(bool(XMPSidecarRedirect::sidecarURLOverride()));
    EXPECT_TRUE(bool(XMPSidecarRedirect::sidecarWritten()));
    EXPECT_TRUE(bool(FolderManager::shared().services().hasSidecar));
    EXPECT_TRUE(bool(FolderManager::shared().services().sidecarMetadata));
    EXPECT_TRUE(bool(FolderManager::shared().services().makeSidecarFillReader));
    EXPECT_TRUE(bool(FolderManager::shared().services().recordListing));
    EXPECT_TRUE(bool(FolderManager::shared().services().noteFolderOpened));
    // An image the shadow knows nothing of keeps the cache on the file's own attributes.
    EXPECT_FALSE(MultiResolutionCache::shared().sourceIdentityProvider("/nowhere/x.jpg").has_value());

    // Has to come before the log is read: it writes "App terminating", the last message expected
    // below, and it also undoes the decoder's initialization.
    delegate.applicationWillTerminate();
    EXPECT_FALSE(ImageIODecoder::isInitialized());

    const std::vector<std::string> messages = loggedMessages();
    const std::vector<std::string> order = {"==================== Plumbrook Started ====================",
                                            "App Version: ",
                                            "Operating system: ",
                                            "Cloud store environment: ",
                                            "✅ ImageIODecoder initialized (libjpeg-turbo, libpng, libtiff, giflib and libheif; "
                                            "LibRaw for camera RAW)",
                                            std::string(61, '='),
                                            "Feedback build type: ",
                                            "App terminating"};
    // Starting at -1 lets one comparison catch both faults: a missing message gives -1, which is
    // not greater, and a message out of order gives an index at or below the previous one.
    std::ptrdiff_t previous = -1;
    for (const std::string& prefix : order) {
        const std::ptrdiff_t at = indexOf(messages, prefix);
        ASSERT_GT(at, previous) << prefix;
        previous = at;
    }
    // Compares whole messages, so the start banner, which has text between its equals signs, is
    // not counted.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), std::string(61, '=')), 1);
    // The decoder's own message goes to standard output only.
    EXPECT_EQ(indexOf(messages, "✅ ImageIODecoder: Initialized"), -1);
    // The loop above has proved that these prefixes are present. Without it, a -1 cast to size_t
    // would index far past the end.
    const std::string version = messages[std::size_t(indexOf(messages, "App Version: "))];
    // The message must be longer than its prefix, so an empty version fails.
    EXPECT_NE(version, "App Version: ");
    EXPECT_NE(messages[std::size_t(indexOf(messages, "Cloud store environment: "))].find(" ("), std::string::npos);
    const std::string channel = messages[std::size_t(indexOf(messages, "Feedback build type: "))];
    EXPECT_TRUE(channel == "Feedback build type: dev" || channel == "Feedback build type: beta" ||
                channel == "Feedback build type: release")
        << channel;
}

// Covers the three ways to an answer: no path, an image without a sidecar, and an image with one.
// The first two fall back to 1, the EXIF value for an upright picture.
TEST(LaunchSequence, OrientationProviderMapsRelativeOrientationToEXIF) {
    EXPECT_EQ(launch::xmpOrientationForPath(nullptr), 1);
    test::TempDir dir;
    const auto image = dir / "a.jpg";
    // No picture data, so the 5 expected further down can only come from the sidecar.
    test::writeFile(image, "not really a jpeg");
    EXPECT_EQ(launch::xmpOrientationForPath(image.c_str()), 1);
    test::writeFile(dir / "a.xmp",
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                    "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"5\"/></rdf:RDF></x:xmpmeta>");
    // 5 is one of EXIF's mirrored orientations, so this also shows that the mirroring is not lost
    // on the way.
    EXPECT_EQ(launch::xmpOrientationForPath(image.c_str()), 5);
}

// A received version without a thumbnail gets one rendered by the real cache once the
// launch has wired the history's services.
TEST(LaunchSequence, HistoryRendersMissingThumbnailsThroughTheCache) {
    // The history is shared by the process, so versions left by other tests are cleared here, and
    // this test's own at the end.
    RawEditHistory::resetForTesting();
    launch::connectSidecarReaders();
    test::TempDir dir;
    const auto image = dir / "photo.jpg";
    std::filesystem::copy_file(test::fixturesDir() / "pillow-9.4.0" / "iptc.jpg", image);
    // Recorded on the history's own queue; sync returns once the block has run, so the versions
    // read next include it and the captured reference stays valid. The nullopt leaves the version
    // without a thumbnail.
    RawEditHistory::queue()->sync([&] {
        RawEditHistory::record(image, std::chrono::system_clock::now(), RawDevelopClipboard::Payload{}, std::nullopt);
    });
    ASSERT_EQ(RawEditHistory::versions(image).size(), 1u);
    // Makes sure the thumbnail is really missing beforehand, or the check after the refresh would
    // prove nothing.
    ASSERT_FALSE(RawEditHistory::versions(image)[0].thumbnailURL);

    RawEditHistory::refreshThumbnails(image);
    // An empty block that waits its turn behind the render queued by the refresh, so the thumbnail
    // is finished when the versions are read again.
    RawEditHistory::thumbnailQueue()->sync([] {});
    const auto versions = RawEditHistory::versions(image);
    ASSERT_EQ(versions.size(), 1u);
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(versions[0].thumbnailURL);
    EXPECT_TRUE(std::filesystem::exists(*versions[0].thumbnailURL));
    RawEditHistory::resetForTesting();
}

// An offline edit written back to a shared folder's copy reaches the folder's owner through
// the sync manager, as the launch wires it.
TEST(LaunchSequence, OfflineEditsWrittenBackReachSharingThroughTheSyncManager) {
    // The hooks belong to the process. They are put back before the test ends, also because the
    // replacement refers to the local list.
    const LibrarySyncManager::Hooks saved = LibrarySyncManager::hooks();
    std::vector<std::filesystem::path> told;
    LibrarySyncManager::updateHooks([&](LibrarySyncManager::Hooks& hooks) {
        // Stands in for the real mirror lookup: only files directly in /shared/Trip count as
        // shared, so a.jpg qualifies and b.jpg does not.
        hooks.isInsideSharedMirror = [](const std::filesystem::path& url) {
            return url.parent_path() == "/shared/Trip";
        };
        hooks.noteSidecarChanged = [&](const std::filesystem::path& url) { told.push_back(url); };
    });
    const auto hook = launch::offlineEditSyncHook();
    hook("/shared/Trip/a.jpg");
    hook("/elsewhere/b.jpg");  // sync is off in the test defaults: dropped
    LibrarySyncManager::updateHooks([&](LibrarySyncManager::Hooks& hooks) { hooks = saved; });
    // Comparing the whole list shows both that the shared copy was reported once and that the
    // other file was not.
    EXPECT_EQ(told, std::vector<std::filesystem::path>{"/shared/Trip/a.jpg"});
}

// A develop change and a rotation, announced by the real thumbnail cache, start the shared
// republisher's wait for a photo of a public web gallery once the launch has connected them.
TEST(LaunchSequence, CacheDevelopChangesAndRotationsReachTheWebRepublisher) {
    // Connected before the cache announces anything, as the changes made below are what it has to
    // pass on.
    launch::connectWebRepublisher();
    test::TempDir dir;
    // One photo for each kind of change, so neither can hide that the other failed to arrive.
    const auto developed = dir / "developed.jpg";
    const auto turned = dir / "turned.jpg";
    std::filesystem::copy_file(test::fixturesDir() / "pillow-9.4.0" / "iptc.jpg", developed);
    std::filesystem::copy_file(test::fixturesDir() / "pillow-9.4.0" / "iptc.jpg", turned);
    PublishedGalleryEntry gallery;
    gallery.id = "launch-test";
    gallery.kind = PublishedGalleryKind::publicWeb;
    // Both photos have to be listed in the gallery, under the same paths the cache is given below,
    // with one record name for each.
    gallery.sourcePaths = std::vector<std::string>{developed.string(), turned.string()};
    gallery.photoRecordNames = {"r1", "r2"};
    PublishedGalleryStore::shared().upsert(gallery);

    MultiResolutionCache::shared().invalidateCache(developed, true, false);
    bool rotated = false;
    MultiResolutionCache::shared().writeRotationAndRotateLevels(turned, 1, nullptr, [&](const auto&) { rotated = true; });
    // The rotation reports its end through a callback, so the queue is drained until that has
    // come, for at most 1000 rounds.
    for (int i = 0; i < 1000 && !rotated; ++i) platform::MainQueue::drain();
    // One more round for whatever was queued along with the callback, before the republisher is
    // asked.
    platform::MainQueue::drain();
    EXPECT_TRUE(rotated);
    EXPECT_TRUE(WebRepublisher::shared().isWaiting(developed));
    EXPECT_TRUE(WebRepublisher::shared().isWaiting(turned));
    // The store is shared too; without this the gallery would stay listed for later tests.
    PublishedGalleryStore::shared().remove("launch-test", PublishedGalleryStore::RemovalReason::forgottenLocally);
}

// The reopen call answers true with or without visible windows and hands its flag on unchanged,
// while an untitled file is refused.
TEST(AppDelegateEvents, ReopenSelectAllAndUntitled) {
    AppDelegate delegate;
    std::vector<bool> calls;
    delegate.onBringWindowsForward = [&](bool all) { calls.push_back(all); };
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(delegate.applicationShouldOpenUntitledFile());

    int posted = 0;
    bool hadUserInfo = false;
    // The handler refers to locals of this test, so the observer is removed before they go.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "SelectAllImages", nullptr, [&](const platform::Notification& n) {
            ++posted;
            // Notes any user info or sender, as the notification is expected to carry neither.
            hadUserInfo = !n.userInfo.empty() || n.object;
        });
    delegate.selectAll();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    // Checked without draining the queue, so the notification has to be delivered within selectAll
    // itself, and only once.
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(hadUserInfo);
}

}  // namespace
}  // namespace vt
