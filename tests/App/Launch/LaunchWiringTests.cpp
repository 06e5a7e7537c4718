// SPDX-License-Identifier: GPL-3.0-or-later
// The real application object, started as main starts it (offscreen, in this process's fresh
// HOME), without entering the event loop: the services its start installs must be there, and
// what a person does reaches them.
#include "App/UI/PlumbrookApp.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Browser/UI/FolderRow.h"
#include "Cache/MultiResolutionCache.h"
#include "Decoder/CameraRawThumbnail.h"
#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Editor/UI/RawEditWindowController.h"
#include "Metadata/OfflineShadow/OfflineDiskShadow.h"
#include "Panels/LogTab.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Volumes/MountTable.h"
#include "Publish/PublishExporter.h"
#include "Publish/UI/PublishWindowController.h"
#include "SharedFolders/Originals/OriginalRequestInbox.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/UI/Activity/ICloudSyncActivityView.h"
#include "Utils/Launch/LaunchInstalls.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"
#include "SyntheticDng.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// The launch steps the launched application ran, queued blocks included, in order.
std::vector<std::string>& launchStepsRun() {
    static std::vector<std::string> steps;
    return steps;
}

// Launched once for the process, never torn down: its services are process-wide.
PlumbrookApp& launchedApp() {
    static PlumbrookApp* app = [] {
        QApplication& application = test::uiTestApplication();
        QApplication::setApplicationName(QStringLiteral("Vantrel"));
        // The log panel as a user left it: on the iCloud tab, which is then made with the window.
        platform::UserDefaults::standard().set(kSelectedLogTabKey, Value(storedValue(LogTab::iCloud)));
        auto* made = new PlumbrookApp(application, {});
        made->delegate().onLaunchStep = [](const std::string& step) { launchStepsRun().push_back(step); };
        made->launch();
        return made;
    }();
    return *app;
}

void pump() {
    platform::MainQueue::drain();
    QApplication::processEvents();
}

// Pumps the main queue and Qt's events until the condition holds (false after 60 s).
bool pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pump();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Every install the launch made, as the wiring noted it, is in place once the event loop has
// run the launch's queued blocks: nothing the launch installs is lost or overwritten later.
TEST(Launch, EveryInstallTheLaunchMadeIsInPlaceAfterItsQueuedSteps) {
    launchedApp();
    ASSERT_TRUE(pumpUntil([] {
        const auto& steps = launchStepsRun();
        return std::find(steps.begin(), steps.end(), "resizeFirstWindow") != steps.end();
    })) << "the queued launch steps never ran";
    const std::vector<LaunchInstalls::Install> installs = LaunchInstalls::all();
    std::vector<std::string> names;
    for (const LaunchInstalls::Install& install : installs) {
        names.push_back(install.name);
        EXPECT_TRUE(install.isInPlace()) << install.name << " is not in place after the launch";
    }
    // The installs that were once made only by tests, by main() alone (which this launch does
    // not run), or too late for the views made before them.
    for (const char* name : {"activity tab's requested originals", "library sync's people and activity",
                             "browser undo (sidecar undo hook)", "image facts for sorting, filters and the full-screen size",
                             "key hints as this desktop prints them"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " was not installed";
}

// The iCloud tab is made with the main window, before the launch installs the originals
// exchange: a request that reaches the exchange's inbox afterwards shows there, to approve.
TEST(Launch, TheICloudTabMadeWithTheWindowListsRequestedOriginals) {
    PlumbrookApp& app = launchedApp();
    pump();
    const auto tabs = app.mainWindow().findChildren<ICloudSyncActivityView*>();
    ASSERT_EQ(tabs.size(), 1);
    ICloudSyncActivityView& tab = *tabs.front();
    // Requests are listed while sync runs.
    const LibrarySyncStatus before = LibrarySyncManager::shared().status.get();
    LibrarySyncManager::shared().status.set(LibrarySyncStatus::idle());
    PendingOriginalRequest request;
    request.assetID = UUID::named("launch-request");
    request.requesterName = "Anna";
    request.fileName = "DSC_0412.NEF";
    request.folderName = "Trip";
    OriginalRequestInbox::shared()->publish({request});
    pump();
    EXPECT_TRUE(tab.shownTexts().contains(QStringLiteral("REQUESTED ORIGINALS"))) << tab.shownTexts().join(" | ").toStdString();
    EXPECT_TRUE(tab.shownTexts().contains(QStringLiteral("DSC_0412.NEF")));
    if (const char* folder = std::getenv("VANTREL_SCREENSHOT_DIR")) {
        fs::create_directories(folder);
        app.mainWindow().resize(1400, 900);
        pump();
        app.mainWindow().grab().save(QString::fromStdString((fs::path(folder) / "launch-requested-originals.png").string()));
    }
    OriginalRequestInbox::shared()->publish({});
    LibrarySyncManager::shared().status.set(before);
    pump();
}

QAction* menuAction(QMenuBar& bar, const QString& text) {
    for (QAction* action : bar.findChildren<QAction*>())
        if (action->text() == text) return action;
    return nullptr;
}

// Runs the action and answers the application-modal alert it opens, if any, with its default
// button; returns the alert's message texts.
std::vector<std::string> alertsDuring(const std::function<void()>& action) {
    std::vector<std::string> texts;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&texts] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts.push_back(box->text().toStdString());
            box->done(QMessageBox::Ok);
        }
    });
    watcher.start();
    action();
    watcher.stop();
    return texts;
}

// Edit and Edit (Apple Engine) on a selected SVG tell the user why nothing opens.
TEST(Launch, EditingAVectorDocumentShowsItsAlert) {
    PlumbrookApp& app = launchedApp();
    test::TempDir dir;
    const fs::path svg = dir / "poster.svg";
    test::writeFile(svg, R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)");
    FolderManager::shared().navigateTo(dir.path());
    ASSERT_TRUE(pumpUntil([&] {
        for (const ImageFile& image : FolderManager::shared().allImages().get())
            if (image.url() == svg) return true;
        return false;
    }));
    SelectionManager::shared().selectImage(svg);
    pump();
    ASSERT_TRUE(SelectionManager::shared().selectedImageFile());

    for (const char* command : {"Edit Image...", "Edit (LibRaw Engine)"}) {
        QAction* edit = menuAction(*app.mainWindow().menuBar(), QString::fromUtf8(command));
        ASSERT_TRUE(edit) << command;
        const auto alerts = alertsDuring([&] {
            edit->trigger();
            pump();
        });
        EXPECT_EQ(alerts, std::vector<std::string>{"poster.svg is a vector document"}) << command;
    }
    EXPECT_FALSE(RawEditWindowController::openWindowsByPath().find(svg));
}

// A favourite's "Publish Folder Online…" opens the publish window with the folder's photos.
TEST(Launch, PublishFolderOnlineOpensThePublishWindow) {
    PlumbrookApp& app = launchedApp();
    test::TempDir dir;
    const fs::path fixture = test::fixturesDir() / "exiftool-12.57" / "XMP.jpg";
    ASSERT_TRUE(fs::exists(fixture)) << fixture;
    const fs::path folder = dir / "Trip";
    fs::create_directories(folder);
    fs::copy_file(fixture, folder / "b.jpg");
    fs::copy_file(fixture, folder / "a.jpg");
    FolderManager::shared().addMappedFolder(folder);

    FolderRow* row = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (FolderRow* candidate : app.mainWindow().findChildren<FolderRow*>())
            if (candidate->folder().url == folder) row = candidate;
        return row != nullptr;
    }));
    std::unique_ptr<QMenu> menu(row->makeContextMenu());
    QAction* publish = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Publish Folder Online\u2026")) publish = action;
    ASSERT_TRUE(publish);
    publish->trigger();

    ASSERT_TRUE(pumpUntil([] { return PublishWindowController::current() != nullptr; }));
    PublishWindowController* controller = PublishWindowController::current();
    EXPECT_TRUE(controller->window()->isVisible());
    controller->close();
    pump();
}

// The main window closed while Settings keeps the program running: a new start, which hands
// its folder (or nothing) over to this process, brings the main window back.
TEST(Launch, ANewStartBringsBackTheMainWindowClosedWhileSettingsIsOpen) {
    PlumbrookApp& app = launchedApp();
    QMainWindow& main = app.mainWindow();
    test::TempDir dir;
    const fs::path folder = dir / "Shoot";
    fs::create_directories(folder);
    for (const bool withFolder : {true, false}) {
        app.showSettings();
        main.close();
        pump();
        ASSERT_FALSE(main.isVisible());
        if (withFolder) app.openPaths({QString::fromStdString(folder.string())});
        else app.delegate().applicationShouldHandleReopen(false);
        pump();
        EXPECT_TRUE(main.isVisible()) << (withFolder ? "with a folder" : "without");
    }
}

// While the application is idle, the mount table's own poll notices a disk going and coming
// back: the offline shadow of a disk it knows goes offline, then online again.
TEST(Launch, AnUnpluggedDiskGoesOfflineAndComesBackWhileIdle) {
    launchedApp();
    const std::string card = "/mnt/vantrel-test-card";
    OfflineDiskShadow& shadow = OfflineDiskShadow::shared();
    shadow.storeListing(shadow.volumeKey(card), card, "", {}, {});

    test::TempDir dir;
    const fs::path info = dir / "mountinfo";
    const std::string system = test::readFile("/proc/self/mountinfo");
    const std::string withCard = system + "990 22 0:99 / " + card + " rw - vfat /dev/vantrel-test-card rw\n";
    test::writeFile(info, withCard);
    platform::MountTable& table = platform::MountTable::shared();
    table.setMountInfoPathForTesting(info);
    table.refresh();  // the baseline: the card is in

    test::writeFile(info, system);
    EXPECT_TRUE(pumpUntil([&] { return shadow.isOffline(card + "/DCIM"); })) << "the unplugged card stays online";
    test::writeFile(info, withCard);
    EXPECT_TRUE(pumpUntil([&] { return !shadow.isOffline(card + "/DCIM"); })) << "the card stays offline";
    table.setMountInfoPathForTesting("/proc/self/mountinfo");
}

// A sidecar another tool could have written, holding only the given attributes.
void writeSidecar(const fs::path& sidecar, const std::string& attributes) {
    test::writeFile(sidecar,
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                    "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
                    "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" " +
                        attributes + "/></rdf:RDF></x:xmpmeta>\n");
}

// Brightened and with more contrast: far from the camera's own rendering.
constexpr const char* kTonalEdit = "crs:Exposure2012=\"+1.50\" crs:Contrast2012=\"+40\"";
// The left half of the picture, as tall as it is: a landscape photo turns portrait.
constexpr const char* kCropEdit =
    "crs:HasCrop=\"True\" crs:CropLeft=\"0\" crs:CropTop=\"0\" crs:CropRight=\"0.5\" crs:CropBottom=\"1\"";

void writeEditedSidecar(const fs::path& sidecar) { writeSidecar(sidecar, kTonalEdit); }

// A RAW photo that the develop engine cannot render, "DSCF0001.RAF" in the folder: a real
// camera file whose sensor data was stripped, its preview kept.
fs::path copyRefusedRaw(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path raw = folder / "DSCF0001.RAF";
    fs::copy_file(test::fixturesDir() / "exiftool-12.57/FujiFilm.raf", raw);
    return raw;
}

// The photo's levels as the grid has the real cache make them, there before publishing.
void cacheLevels(const fs::path& image, const std::vector<Resolution>& levels) {
    MultiResolutionCache& cache = MultiResolutionCache::shared();
    ASSERT_TRUE(cache.generateLevels(image, levels, cache.xmpTransform(image)));
    for (const Resolution level : levels)
        ASSERT_TRUE(cache.cachedImage(image, level)) << image.filename() << " has no " << pixelSize(level) << " level";
}

// The exporter's log lines. The exporter may still log from its queue after the test is done
// with it (its clean-up runs there), so the lines are shared with it and guarded.
class ExporterLog {
public:
    PublishExporter::Logger logger() {
        return [lines = lines_](std::string line) {
            std::lock_guard guard(lines->lock);
            lines->written.push_back(std::move(line));
        };
    }
    bool logged(const std::string& line) const {
        std::lock_guard guard(lines_->lock);
        return std::find(lines_->written.begin(), lines_->written.end(), line) != lines_->written.end();
    }

private:
    struct Lines {
        std::mutex lock;
        std::vector<std::string> written;
    };
    std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

// A RAW photo that the develop engine cannot render (a real camera file whose sensor data was
// stripped, its preview kept), edited in its sidecar: exports get no picture rather than the
// camera's own preview without the edit, and publishing the photo fails with its name at every
// size, also where the cache holds levels made from that preview. A straighten or a crop is as
// much an edit as a tonal one: the preview shows neither as the develop engine would.
TEST(Launch, ARawTheDevelopEngineCannotRenderIsNeverExportedFromItsPreview) {
    launchedApp();
    test::TempDir dir;
    const struct {
        const char* name;
        std::string edit;
    } edits[] = {
        {"tonal", kTonalEdit},
        {"straighten", "crs:PBStraighten=\"3.500\""},
        {"another tool's straighten", "crs:CropAngle=\"-3.50\""},
        {"crop", kCropEdit},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        const fs::path folder = dir / edit.name;
        const fs::path raw = copyRefusedRaw(folder);
        ASSERT_FALSE(cameraRawThumbnail(raw, 512).picture.isNull()) << "the file carries a preview";
        writeSidecar(folder / "DSCF0001.xmp", edit.edit);
        EXPECT_FALSE(MultiResolutionCache::renderForExport(raw, 512));
        EXPECT_FALSE(MultiResolutionCache::renderHoverPreview(raw, RawDevelopClipboard::Payload{}, 512));
        cacheLevels(raw, {Resolution::large, Resolution::small});

        ExporterLog log;
        PublishExporter exporter(PublishExporter::Renderer::sharedCache(), log.logger(), dir.path());
        for (const PublishSizeOption size :
             {PublishSizeOption::web, PublishSizeOption::fullRes, PublishSizeOption::original}) {
            const PublishExporter::Result result = exporter.exportPhoto(raw, size);
            EXPECT_TRUE(std::holds_alternative<PublishExporter::ExportError>(result)) << rawValue(size);
            EXPECT_EQ(PublishExporter::errorDescription(result), "“DSCF0001.RAF” couldn't be rendered.");
        }
        exporter.cleanup();
    }
}

// One gallery: the straightened RAW photo the develop engine refuses fails with its name, and
// the others go out at every size. The RAW photos without an edit keep their cached levels,
// turned as the sidecar turns them (an orientation is no edit); a cropped JPEG goes out cropped.
TEST(Launch, PublishingFailsOnlyThePhotoWhoseEditItCannotShow) {
    launchedApp();
    test::TempDir dir;
    const fs::path straightened = copyRefusedRaw(dir / "straightened");
    const fs::path unedited = copyRefusedRaw(dir / "unedited");
    const fs::path turned = copyRefusedRaw(dir / "turned");
    const fs::path cropped = dir / "cropped" / "Gradient.jpg";
    ASSERT_FALSE(MultiResolutionCache::renderForExport(unedited, 2048)) << "the develop engine refuses the file";
    writeSidecar(straightened.parent_path() / "DSCF0001.xmp", "crs:PBStraighten=\"3.500\"");
    writeSidecar(turned.parent_path() / "DSCF0001.xmp", "tiff:Orientation=\"6\"");
    fs::create_directories(cropped.parent_path());
    test::writeBytes(cropped, test::makeJpeg(3000, 2000));
    writeSidecar(cropped.parent_path() / "Gradient.xmp", kCropEdit);
    const std::vector<fs::path> gallery{straightened, unedited, turned, cropped};
    for (const fs::path& image : gallery) cacheLevels(image, {Resolution::large, Resolution::small});

    ExporterLog log;
    PublishExporter exporter(PublishExporter::Renderer::sharedCache(), log.logger(), dir.path());
    const auto publish = [&](PublishSizeOption size) {
        std::optional<std::vector<PublishExporter::Result>> results;
        exporter.exportBatch(gallery, size, nullptr,
                             [&](std::vector<PublishExporter::Result> all) { results = std::move(all); });
        EXPECT_TRUE(pumpUntil([&] { return results.has_value(); }));
        std::vector<PublishExporter::Output> outputs;
        if (!results || results->size() != gallery.size()) {
            ADD_FAILURE() << "no result for every photo";
            return outputs;
        }
        EXPECT_EQ(PublishExporter::errorDescription(results->front()), "“DSCF0001.RAF” couldn't be rendered.")
            << rawValue(size);
        for (std::size_t i = 1; i < gallery.size(); ++i) {
            const auto* output = std::get_if<PublishExporter::Output>(&results->at(i));
            EXPECT_TRUE(output) << gallery[i] << " " << rawValue(size) << ": "
                                << PublishExporter::errorDescription(results->at(i));
            outputs.push_back(output ? *output : PublishExporter::Output{});
        }
        return outputs;
    };

    const std::vector<PublishExporter::Output> web = publish(PublishSizeOption::web);
    ASSERT_EQ(web.size(), 3u);
    EXPECT_TRUE(log.logged("⚠️ PUBLISH EXPORT: DSCF0001.RAF failed — “DSCF0001.RAF” couldn't be rendered."));
    // 2048 × 1365 with its right half cut away.
    EXPECT_EQ(web[2].width, 1024);
    EXPECT_EQ(web[2].height, 1365);

    // The camera's 4256 × 1424 as it is displayed.
    const std::vector<PublishExporter::Output> original = publish(PublishSizeOption::original);
    ASSERT_EQ(original.size(), 3u);
    EXPECT_EQ(original[0].width, 4256);
    EXPECT_EQ(original[0].height, 1424);
    EXPECT_EQ(original[1].width, 1424);
    EXPECT_EQ(original[1].height, 4256);
    exporter.cleanup();
}

// With its 2048 level in the cache, a photo whose level shows it as it is published goes out
// from that level at web size: a JPEG, edited or not, and a RAW file without an edit. An edited
// RAW file the develop engine renders is published as the engine develops it.
TEST(Launch, PublishingAtWebSizeTakesTheCachedLevelOnlyWhereItShowsTheEdit) {
    launchedApp();
    test::TempDir dir;
    const fs::path jpeg = dir / "jpeg" / "Gradient.jpg";
    const fs::path unedited = copyRefusedRaw(dir / "raf");
    const fs::path dng = dir / "dng" / "Developed.dng";
    for (const fs::path& image : {jpeg, dng}) fs::create_directories(image.parent_path());
    test::writeBytes(jpeg, test::makeJpeg(3000, 2000));
    writeEditedSidecar(dir / "jpeg" / "Gradient.xmp");
    test::SyntheticDng synthetic;
    synthetic.width = 640;
    synthetic.height = 480;
    synthetic.write(dng);
    writeEditedSidecar(dir / "dng" / "Developed.xmp");
    const std::optional<platform::Picture> developed = MultiResolutionCache::renderForExport(dng, 2048);
    ASSERT_TRUE(developed) << "the engine develops the DNG";

    ExporterLog log;
    PublishExporter exporter(PublishExporter::Renderer::sharedCache(), log.logger(), dir.path());
    for (const fs::path& image : {jpeg, unedited, dng}) {
        cacheLevels(image, {Resolution::large});
        const PublishExporter::Result result = exporter.exportPhoto(image, PublishSizeOption::web);
        ASSERT_TRUE(std::holds_alternative<PublishExporter::Output>(result))
            << image.filename() << ": " << PublishExporter::errorDescription(result);
        const auto& output = std::get<PublishExporter::Output>(result);
        const std::string fromLevel =
            "📤 PUBLISH EXPORT: " + image.filename().string() + " from the 2048px pyramid level";
        if (image == dng) {
            EXPECT_EQ(output.width, developed->width());
            EXPECT_EQ(output.height, developed->height());
        } else {
            EXPECT_TRUE(log.logged(fromLevel)) << image.filename();
        }
    }
    exporter.cleanup();
}

}  // namespace
}  // namespace vt
