// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/FolderModelFixture.h"
#include "Browser/Filters/FilterState.h"
#include "Browser/UI/MainToolbarView.h"
#include "Browser/Window/NewContentModel.h"
#include "Browser/Window/WindowTrace.h"
#include "Cache/MultiResolutionCache.h"
#include "Panels/UI/CacheStatusPill.h"
#include "Platform/UI/ElidedLabel.h"
#include "support/LayoutChecks.h"
#include "support/UITestApplication.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyleFactory>
#include <QToolButton>

#include <cstdlib>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

// Builds a MainToolbarView over a real NewContentModel and records what its buttons ask for. The
// update check and the cache clearing only bump counters, cache generation around an image is an
// empty function, and the trace sink swallows its output. Tests open folders through the inherited
// fixture, give the bar a width with showAt, then read its widgets or the short string from
// shown().
class MainToolbarViewTest : public test::FolderModelTest {
protected:
    // Qt needs its application object before the first QWidget is constructed, so
    // uiTestApplication runs ahead of everything else here.
    MainToolbarViewTest() {
        test::uiTestApplication();
        window_trace::setSinkForTesting([](const std::string&) {});
        NewContentModel::Services services;
        services.generateCachesAroundImage = [](const ImageFile&, const std::vector<ImageFile>&) {};
        window = std::make_unique<NewContentModel>(*model, *selection, services);
        MainToolbarView::Services toolbarServices;
        // Both lambdas capture the fixture. Its counters are still alive whenever the toolbar can
        // call them, because the destructor body resets the toolbar before the members are
        // destroyed.
        toolbarServices.checkForUpdates = [this] { ++updateChecks; };
        toolbarServices.clearCache = [this] { ++cacheClears; };
        toolbar = std::make_unique<MainToolbarView>(*window, toolbarServices);
    }
    ~MainToolbarViewTest() override {
        // The toolbar was built on a reference to *window, so it has to go first. The drain then
        // runs whatever either left on the main queue while the base fixture's model and selection
        // still exist, and the sink is replaced last so that traces written during teardown stay
        // silent.
        toolbar.reset();
        window.reset();
        MainQueue::drain();
        window_trace::setSinkForTesting({});
    }

    void showAt(int width) {
        // Processing the events here lets the resize and the layout it causes finish, so callers
        // can read visibility and geometry right after the call.
        toolbar->resize(width, int(main_toolbar::kHeight));
        toolbar->show();
        QApplication::processEvents();
    }
    // Which optional parts are on screen: label, slider, counter, skipped, compact.
    std::string shown() const {
        std::string out;
        // The label counts as gone when the toggle's text is empty; whether the toggle itself is
        // visible is not asked. The result is five characters in fixed order, so "LSCK-" means
        // that everything is shown and the pill has its full form.
        out += toolbar->subfolderToggle()->text().isEmpty() ? "-" : "L";
        out += toolbar->thumbnailSizeControl()->isVisible() ? "S" : "-";
        out += toolbar->imageCounter()->isVisible() ? "C" : "-";
        out += toolbar->skippedLabel()->isVisible() && toolbar->imageCounter()->isVisible() ? "K" : "-";
        out += toolbar->statusPill()->compact() ? "c" : "-";
        return out;
    }

    // Saves the bar when VANTREL_SCREENSHOT_DIR names a folder, on the application's dark look.
    void screenshot(const std::string& name) {
        const char* folder = std::getenv("VANTREL_SCREENSHOT_DIR");
        // Returns before the style or a palette is touched, so a run without the variable keeps
        // the default look. With it set, setStyle acts on the whole application and stays in force
        // for the widths measured afterwards.
        if (!folder) return;
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(22, 22, 22));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Button, QColor(45, 45, 45));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
        dark.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
        toolbar->setPalette(dark);
        QApplication::processEvents();
        toolbar->grab().save(QString::fromStdString((fs::path(folder) / name).string()));
    }

    std::unique_ptr<NewContentModel> window;
    std::unique_ptr<MainToolbarView> toolbar;
    int updateChecks = 0;
    int cacheClears = 0;
};

TEST_F(MainToolbarViewTest, TheBarAdaptsToItsWidth) {
    // Three images, one text file and one subfolder. The text file is the "1 skipped" checked
    // below; the subfolder adds to neither number.
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.jpg", "c.png", "notes.txt", "Sub/"});
    open(shoot);
    struct Case {
        int width;
        const char* expected;
    };
    // Each width up to 900 adds one part to the one before: the counter at 470, the full pill at
    // 600, the label at 700, the slider at 820 and the skipped count at 900. At 1200 the string is
    // the same, but there the three buttons must fit as well.
    const Case cases[] = {{460, "----c"}, {470, "--C-c"}, {600, "--C--"}, {700, "L-C--"},
                          {820, "LSC--"}, {900, "LSCK-"}, {1200, "LSCK-"}};
    for (const Case& c : cases) {
        showAt(c.width);
        EXPECT_EQ(shown(), c.expected) << c.width;
        // A literal on purpose different from main_toolbar::kHeight, which showAt uses: changing
        // that constant makes this check fail.
        EXPECT_EQ(toolbar->height(), 54);
        // The pill keeps its own height, centred in the bar.
        const QWidget* pill = toolbar->statusPill();
        EXPECT_EQ(pill->height(), pill->sizeHint().height()) << c.width;
        // QRect::center works in whole pixels, so a pill and a bar whose heights differ by an odd
        // number can have centres one pixel apart.
        EXPECT_NEAR(pill->geometry().center().y(), toolbar->rect().center().y(), 1) << c.width;
        EXPECT_TRUE(toolbar->folderName()->isVisible());
        // Nothing is cut: a button that does not fit waits in the "…" menu instead.
        EXPECT_EQ(test::layoutProblems(toolbar.get()), std::vector<std::string>{}) << c.width;
        const bool allShown = toolbar->checkUpdatesButton()->isVisible() && toolbar->clearCacheButton()->isVisible() &&
                              toolbar->logButton()->isVisible();
        // The "…" button and the hidden buttons imply each other: it is visible exactly when at
        // least one of the three is not. Narrow widths may hide whichever they need to, as long as
        // this holds.
        EXPECT_EQ(toolbar->overflowButton()->isVisible(), !allShown) << c.width;
        if (c.width >= 1200) {
            EXPECT_TRUE(allShown) << c.width;
        }
        screenshot("toolbar-" + std::to_string(c.width) + ".png");
    }

    EXPECT_EQ(toolbar->counterLabel()->text(), "3 images");
    EXPECT_EQ(toolbar->skippedLabel()->text(), "· 1 skipped");
    EXPECT_EQ(toolbar->folderName()->text(), "Shoot");
    EXPECT_EQ(toolbar->folderName()->toolTip().toStdString(), shoot.string());

    // The narrowest bar: what is hidden is in the menu, in the bar's order, and works there.
    showAt(460);
    ASSERT_TRUE(toolbar->overflowButton()->isVisible());
    QMenu* more = toolbar->overflowButton()->menu();
    // Stands in for opening the menu: whatever fills it on aboutToShow runs, without a popup on
    // the screen.
    emit more->aboutToShow();
    QStringList hidden;
    for (QAction* action : more->actions()) hidden << action->text();
    QStringList expected;
    // The buttons are listed in the bar's order, so comparing the two lists checks the order of
    // the menu as well as its content.
    for (QPushButton* button :
         {toolbar->checkUpdatesButton(), toolbar->clearCacheButton(), toolbar->logButton()})
        if (button->isHidden()) expected << button->text();
    EXPECT_FALSE(hidden.isEmpty());
    EXPECT_EQ(hidden, expected);
    // The counter reaches 1 only if the first entry is the update check, so this also shows that
    // its button is among those hidden at 460.
    more->actions().front()->trigger();
    EXPECT_EQ(updateChecks, 1);
}

// Searches for the critical width instead of writing it down, then changes nothing but the cache
// status at that width. The bar therefore has to lay itself out again because its pill changed
// size, with no resize event to help.
TEST_F(MainToolbarViewTest, AButtonInTheMenuComesBackWhenTheCacheItemNarrows) {
    open(makeFolder("Shoot", {"a.jpg"}));
    // The status belongs to a shared object, so it outlives this test; the last set({}) below also
    // returns it to its empty value for whoever reads it next.
    auto& status = MultiResolutionCache::shared().status;
    const auto busy = [&] {
        status.set({.queued = 5, .current = "a_long_photo_name_from_the_camera_0001.jpg \u2192 2048px", .completed = 7});
    };
    // The widest bar where the busy item pushes the log's button into "…"; "Cache OK" leaves it room.
    busy();
    int width = 600;
    // Probes 4 pixels ahead and stops when the log's button fits there. If it first fits at 904,
    // the loop ends with width at 900, the widest probed bar that is still too narrow.
    while (width < 2000) {
        showAt(width + 4);
        if (toolbar->logButton()->isVisible()) break;
        width += 4;
    }
    status.set({});
    showAt(width);
    ASSERT_TRUE(toolbar->logButton()->isVisible()) << width;
    // Both ways without a resize: the busy item widening, then narrowing again.
    busy();
    QApplication::processEvents();
    EXPECT_FALSE(toolbar->logButton()->isVisible()) << width;
    EXPECT_EQ(test::layoutProblems(toolbar.get()), std::vector<std::string>{}) << width;
    // One pixel out and back produces real resize events. The button must be hidden at this width
    // whether the bar got there by resizing or by a change of status.
    showAt(width + 1);
    showAt(width);
    ASSERT_FALSE(toolbar->logButton()->isVisible()) << width;
    status.set({});
    QApplication::processEvents();
    EXPECT_TRUE(toolbar->logButton()->isVisible()) << width;
    EXPECT_EQ(test::layoutProblems(toolbar.get()), std::vector<std::string>{}) << width;
}

TEST_F(MainToolbarViewTest, FilteredImagesTurnTheCounterOrange) {
    // With a manual clock the test can step past the delay before the counter updates instead of
    // waiting for it.
    test::ManualClockScope clock;
    open(makeFolder("Shoot", {"a.jpg", "b.jpg", "c.png"}));
    showAt(1000);
    // Taken before filtering as the colour to compare with. The later check asks that the colour
    // has changed, not for a particular orange.
    const QColor secondary = toolbar->counterLabel()->palette().color(QPalette::WindowText);
    auto rows = model->filterState().fileTypes().get();
    ASSERT_FALSE(rows.empty());
    // Ticks one type and unticks the others. Of a.jpg, b.jpg and c.png only the last passes, which
    // gives "1 / 3 images".
    for (auto& row : rows) row.isSelected = row.name == "PNG image";
    model->filterState().fileTypes().set(rows);
    clock.advance(0.3);
    EXPECT_EQ(toolbar->counterLabel()->text(), "1 / 3 images");
    EXPECT_NE(toolbar->counterLabel()->palette().color(QPalette::WindowText), secondary);
    screenshot("toolbar-filtered-1000.png");
}

TEST_F(MainToolbarViewTest, ButtonsNavigateToggleTheLogAndSetTheThumbnailSize) {
    const URL shoot = makeFolder("Shoot", {"Sub/x.jpg", "a.jpg"});
    showAt(1000);
    open(shoot);
    EXPECT_FALSE(toolbar->backButton()->isEnabled());
    EXPECT_FALSE(toolbar->forwardButton()->isEnabled());
    open(shoot / "Sub");
    toolbar->backButton()->click();
    // The click may leave work on the main queue, so it is drained before the current folder is
    // read. The same pair of steps follows for forward and parent.
    MainQueue::drain();
    EXPECT_EQ(model->currentDirectory().get(), shoot);
    EXPECT_TRUE(toolbar->forwardButton()->isEnabled());
    toolbar->forwardButton()->click();
    MainQueue::drain();
    EXPECT_EQ(model->currentDirectory().get(), shoot / "Sub");
    toolbar->parentButton()->click();
    MainQueue::drain();
    EXPECT_EQ(model->currentDirectory().get(), shoot);
    EXPECT_EQ(toolbar->parentButton()->toolTip(), QStringLiteral("Go to parent folder (Ctrl+Up)"));

    EXPECT_EQ(toolbar->logButton()->text(), "Hide Log");
    toolbar->logButton()->click();
    // Read without a drain: the flag and the button's text must change during the click itself.
    EXPECT_FALSE(window->showCacheLog().get());
    EXPECT_EQ(toolbar->logButton()->text(), "Show Log");

    // 333 is not kept but snapped to 330, and the slider, the window's model and the tooltip must
    // all carry the snapped number.
    toolbar->thumbnailSlider()->setValue(333);
    EXPECT_EQ(toolbar->thumbnailSlider()->value(), 330);
    EXPECT_EQ(window->thumbnailSize(), 330);
    EXPECT_EQ(toolbar->thumbnailSlider()->toolTip(), QStringLiteral("Thumbnail size: 330px (Ctrl++ / Ctrl+-)"));

    // Only a.jpg lies directly in the folder. Ticking the toggle sets the flag at once, but the
    // list grows to 2, with Sub/x.jpg, only after the rescan has gone through the main queue.
    EXPECT_EQ(model->allImages().get().size(), 1u);
    toolbar->subfolderToggle()->click();
    EXPECT_TRUE(model->includeSubfolders().get());
    EXPECT_EQ(toolbar->subfolderToggle()->toolTip(), "Show Subfolders: showing images from subfolders");
    MainQueue::drain();
    EXPECT_EQ(model->allImages().get().size(), 2u) << "ticking it rescans with the subfolders";

    // The updater only reports a newer version: the help text must not promise an install.
    EXPECT_EQ(toolbar->checkUpdatesButton()->toolTip(),
              "Look for a new version now. Updates are also checked every 3 minutes; a newer version is only "
              "reported, never downloaded or installed.");
    toolbar->checkUpdatesButton()->click();
    toolbar->clearCacheButton()->click();
    EXPECT_EQ(updateChecks, 1);
    EXPECT_EQ(cacheClears, 1);
}

}  // namespace
}  // namespace vt
