// SPDX-License-Identifier: GPL-3.0-or-later
// Opening grid items, and handing photos to companion and external applications found as
// desktop entries in application folders of the test's own.
#include "GridTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/Paths.h"
#include "Platform/Workspace/Workspace.h"
#include "Presets/PresetsMenu/PresetHoverPreviewCenter.h"
#include "SkiaGrid/Host/ExternalApplications.h"
#include "SkiaGrid/Host/SkiaGridCoordinator.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;
using platform::Workspace;

// Runs a real coordinator and grid view against recorders. An item opened through the coordinator
// ends in one of a few places: the editor command, the browser's double-click or folder callback,
// an alert, or a process launch. Each of these appends to a vector here, so a test can check where
// an item went and also that it went nowhere else. Applications count as installed once a desktop
// entry for them is written into a temporary folder that stands in for the system's.
class GridOpeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string before setenv replaces it, since the pointer from
        // getenv need not outlive that. When the variable is not set, savedDirs stays empty, and
        // TearDown removes the variable instead of setting it to an empty string.
        if (const char* dirs = std::getenv("XDG_DATA_DIRS")) savedDirs = dirs;
        ::setenv("XDG_DATA_DIRS", systemData.path().c_str(), 1);
        // Takes the place of starting processes: the argument list is recorded and an empty Status
        // returned. The function captures this fixture, so TearDown has to take it out before the
        // fixture is destroyed.
        Workspace::setLauncherForTesting([this](const std::vector<std::string>& argv) -> Status {
            launches.push_back(argv);
            return {};
        });
        SkiaGridHostServices services;
        // The lookups that would touch files or other parts of the application give fixed, empty
        // answers, so where an item opens depends on its kind and on what is installed.
        services.isOffline = [](const fs::path&) { return false; };
        services.readSidecar = [](const fs::path&) { return std::optional<XMPMetadata>(); };
        services.readLabel = [](const fs::path&) { return std::optional<std::string>(); };
        services.assetID = [](const fs::path&) { return std::optional<UUID>(); };
        services.refreshCurrentDirectory = [] {};
        services.selectFolder = [](const std::optional<fs::path>&) {};
        services.selectImage = [](const std::optional<fs::path>&) {};
        services.webPublishedPhotos = [] { return VTPublishedGalleryMatch(); };
        services.notificationCenter = &center;
        services.hoverPreviewCenter = PresetHoverPreviewCenter::make();
        services.commands.beep = [this] { ++beeps; };
        // Answers at once with the index of the button to press, in the order of the alert's
        // buttons: 0 is the first. A test sets alertAnswer before the call that raises the alert.
        services.commands.runAlert = [this](const GridAlert& alert) {
            alerts.push_back(alert);
            return alertAnswer;
        };
        services.commands.editImage = [this](const fs::path& url, bool apple) { edited.push_back({url, apple}); };
        // The services have to be complete by now, as they are handed over here. The view then
        // gets its size, is attached and receives the items; the queue is drained last, so that
        // work put off to the main queue is done before a test looks at view->items().
        coordinator = SkiaGridCoordinator::make(representable(), services);
        view->setFrameSize(1000, 400, false);
        coordinator->attachView(view);
        coordinator->update(representable());
        MainQueue::drain();
    }
    void TearDown() override {
        // What is undone here belongs to the process, not to the fixture: the launcher, the
        // environment, the application folder and the stored download address would otherwise
        // carry over into later tests.
        Workspace::setLauncherForTesting({});
        if (savedDirs) ::setenv("XDG_DATA_DIRS", savedDirs->c_str(), 1);
        else ::unsetenv("XDG_DATA_DIRS");
        fs::remove_all(platform::Paths::applicationSupport() / "applications");
        platform::UserDefaults::standard().remove(ExternalApplications::kDownloadURLKey);
    }
    // Built anew for each use, with callbacks that write into this fixture. The list mixes a RAW
    // file, an ordinary photo, two vector documents and a folder, with some extensions in upper
    // case to show that case doesn't matter. The thumbnail size reads as 200, and setting it does
    // nothing.
    SkiaGridRepresentable representable() {
        SkiaGridRepresentable r;
        for (const char* name : {"a.CR3", "b.heic", "c.PDF", "d.ai", "e.jpg"})
            r.items.push_back(BrowserItem::image(ImageFile(fs::path("/photos") / name, Date{})));
        r.items.push_back(BrowserItem::folder("/photos/Trip"));
        r.thumbnailSize = {[] { return 200.0; }, [](double) {}};
        r.onDoubleClick = [this](const ImageFile& image, std::uint64_t modifiers) {
            doubleClicks.push_back({image.url(), modifiers});
        };
        r.onFolderClick = [this](const fs::path& folder) { folders.push_back(folder); };
        return r;
    }
    // Writes a desktop entry whose file name is the identifier that the search goes by. Exec
    // decides the form of the argument: %f and %F stand for paths, %U for URLs. An entry written
    // halfway through a test counts from the next open on.
    void install(const std::string& id, const std::string& exec) {
        test::writeFile(systemData.path() / "applications" / (id + ".desktop"),
                        "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec + "\n");
    }
    // Opens the listed image or folder at the URL, as a double-click does.
    void open(const fs::path& url, std::uint64_t modifiers = 0) {
        // Goes from URL to item ID, which is what openItem takes. A URL that isn't listed opens
        // nothing and reports nothing, so a mistyped path shows up only in the test's
        // expectations.
        for (const auto& item : coordinator->parent().items) {
            const fs::path* listed = item.imageFile() ? &item.imageFile()->url() : item.folderURL();
            if (listed && *listed == url) coordinator->openItem(item.id(), modifiers);
        }
    }
    // What the file logger echoed to standard output while the action ran.
    static std::string logged(const std::function<void()>& action) {
        // Google Test allows one capture of standard output at a time, so the action must not call
        // logged itself.
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }
    using Argv = std::vector<std::string>;

    test::TempDir systemData;
    std::optional<std::string> savedDirs;
    // The coordinator's services keep a plain pointer to this. Members are destroyed in reverse
    // order, so it has to be declared before the coordinator to outlive it.
    platform::NotificationCenter center;
    std::shared_ptr<GridViewCore> view = GridViewCore::create(test::ampleOptions());
    std::shared_ptr<SkiaGridCoordinator> coordinator;
    std::vector<Argv> launches;
    std::vector<GridAlert> alerts;
    // The index of the button that runAlert reports as pressed; -1 matches none of them.
    int alertAnswer = -1;
    int beeps = 0;
    // The path and the flag given to the edit command. The flag is false when a RAW file is opened
    // or the plain Edit command is used, and true for the menu's other engine.
    std::vector<std::pair<fs::path, bool>> edited;
    std::vector<std::pair<fs::path, std::uint64_t>> doubleClicks;
    std::vector<fs::path> folders;
};

TEST_F(GridOpeningTest, EachKindOfItemOpensWhereItBelongs) {
    open("/photos/a.CR3", kGridModifierShift);  // RAW in upper case: the develop editor
    open("/photos/b.heic", kGridModifierCommand | kGridModifierShift);
    open("/photos/Trip");
    // An ID that belongs to no item must do nothing, which the exact comparisons below confirm:
    // one entry in each record and no launch. The Shift held for the RAW file leaves no trace,
    // while the photo's modifiers arrive unchanged.
    coordinator->openItem("image-unknown", 0);
    EXPECT_EQ(edited, (std::vector<std::pair<fs::path, bool>>{{"/photos/a.CR3", false}}));
    EXPECT_EQ(doubleClicks, (std::vector<std::pair<fs::path, std::uint64_t>>{
                                {"/photos/b.heic", kGridModifierCommand | kGridModifierShift}}));
    EXPECT_EQ(folders, std::vector<fs::path>{"/photos/Trip"});
    EXPECT_TRUE(launches.empty());
}

TEST_F(GridOpeningTest, VectorDocumentsGoToTheFirstInstalledCompanionElseTheDesktopDefault) {
    // Nothing installed: the desktop's default application, and a log line saying so.
    const std::string text = logged([&] { open("/photos/c.PDF"); });
    EXPECT_NE(text.find("\u2139\uFE0F No companion app installed for c.PDF \u2014 using the system default"),
              std::string::npos)
        << text;
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], (Argv{"xdg-open", "file:///photos/c.PDF"}));

    // Only the second build installed: that one opens it.
    install("com.int.Folivant.direct", "folivant --open %f");
    open("/photos/c.PDF");
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[1], (Argv{"folivant", "--open", "/photos/c.PDF"}));

    // An AI document never reaches the editor or the browser, whatever is installed.
    open("/photos/d.ai");
    install("com.int.Tessaline", "tessaline %U");
    open("/photos/d.ai");
    ASSERT_EQ(launches.size(), 4u);
    // The companion installed at this point opens PDF but not AI documents, so the first of the
    // two opens falls back to the desktop. The second finds the application installed just before
    // it, whose %U turns the path into a URL.
    EXPECT_EQ(launches[2], (Argv{"xdg-open", "file:///photos/d.ai"}));
    EXPECT_EQ(launches[3], (Argv{"tessaline", "file:///photos/d.ai"}));
    EXPECT_TRUE(edited.empty());
    EXPECT_TRUE(doubleClicks.empty());
    // A photo is refused with false, so the caller can tell that the document was not handled
    // here.
    EXPECT_FALSE(coordinator->openVectorDocumentExternally("/photos/e.jpg"));
}

TEST_F(GridOpeningTest, PhotoshopIsFoundByAnyOfItsIdentifiersElseTheEditorIsOffered) {
    alertAnswer = 0;  // "Open in Vantrel Editor"
    // The path holds a "." element on purpose. The editor below is given "/photos/e.jpg", so the
    // path is normalised on the way; fs::path compares element by element and would not treat the
    // two as equal.
    coordinator->openInPhotoshop("/photos/./e.jpg");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].style, GridAlert::Style::warning);
    EXPECT_EQ(alerts[0].message, "Adobe Photoshop is not installed");
    EXPECT_EQ(alerts[0].informative,
              "There is no version of Photoshop on this computer that can open \u201Ce.jpg\u201D. You can work on the "
              "photo in the Vantrel editor.");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Open in Vantrel Editor", "Cancel"}));
    EXPECT_EQ(edited, (std::vector<std::pair<fs::path, bool>>{{"/photos/e.jpg", false}}));

    install("com.adobe.Photoshop-2024", "photoshop %F");
    coordinator->openInPhotoshop("/photos/e.jpg");
    // Still the one alert from before: with an entry whose identifier carries a year, the
    // application is found and the photo goes straight to it.
    EXPECT_EQ(alerts.size(), 1u);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], (Argv{"photoshop", "/photos/e.jpg"}));
}

TEST_F(GridOpeningTest, AMissingRetouchAtelierOffersItsDownloadPageOrTheEditor) {
    // A stored address that is not a URL is passed over for the built-in one. With a proper URL
    // stored, further down, that one is opened instead.
    platform::UserDefaults::standard().set(ExternalApplications::kDownloadURLKey, Value("not a url"));
    alertAnswer = 0;  // "Download from Website"
    coordinator->openInRetouchAtelier("/photos/b.heic");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Retouch Atelier is not installed");
    EXPECT_EQ(alerts[0].informative,
              "To open \u201C" "b.heic\u201D in Retouch Atelier you need the application (bundle "
              "com.int.Retouch-Atelier.qzm), which is not on this computer.\n\nYou can download it from our website, "
              "or work on the photo here in the Vantrel editor.");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Download from Website", "Open in Vantrel Editor", "Cancel"}));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], (Argv{"xdg-open", ExternalApplications::kBuiltInDownloadURL}));

    platform::UserDefaults::standard().set(ExternalApplications::kDownloadURLKey, Value("https://example.org/ra"));
    coordinator->openInRetouchAtelier("/photos/b.heic");
    EXPECT_EQ(launches.back(), (Argv{"xdg-open", "https://example.org/ra"}));

    alertAnswer = 1;
    coordinator->openInRetouchAtelier("/photos/b.heic");
    alertAnswer = 2;  // "Cancel"
    coordinator->openInRetouchAtelier("/photos/b.heic");
    EXPECT_EQ(edited, (std::vector<std::pair<fs::path, bool>>{{"/photos/b.heic", false}}));
    // Of the four calls so far two opened the download page, one the editor, and the cancelled one
    // did nothing, so there are two launches and one edit.
    EXPECT_EQ(launches.size(), 2u);

    // Installed: the Option double-click hands the photo over.
    install("com.int.Retouch-Atelier.qzm", "atelier %f");
    // Calls the delegate method that an Option double click on the view ends in, with the view's
    // own item for the photo.
    for (const auto& item : view->items())
        if (item->url() == "/photos/b.heic") coordinator->gridViewAltClickItem(*view, item);
    EXPECT_EQ(launches.back(), (Argv{"atelier", "/photos/b.heic"}));
    // The four alerts all date from before the installation; handing the photo over raises none.
    EXPECT_EQ(alerts.size(), 4u);
}

TEST_F(GridOpeningTest, TheMenusEditCommandsReachTheEditorSeam) {
    GridItemRef raw;
    for (const auto& item : view->items())
        if (item->url() == "/photos/a.CR3") raw = item;
    const GridMenu menu = coordinator->buildContextMenu(raw);
    // Both commands lead to the same edit callback and differ only in its flag, so the second
    // entry must be true for the same path.
    menu.item("Edit")->perform();
    menu.item("Edit (LibRaw Engine)")->perform();
    EXPECT_EQ(edited, (std::vector<std::pair<fs::path, bool>>{{"/photos/a.CR3", false}, {"/photos/a.CR3", true}}));
}

}  // namespace
}  // namespace vt
