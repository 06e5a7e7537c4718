// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/Settings/EditorPreferences.h"
#include "Panels/UI/Settings/DisplayPreferencesPane.h"
#include "Panels/UI/Settings/EditorPreferencesPane.h"
#include "Panels/UI/Settings/FolderLocationRowView.h"
#include "Panels/UI/Settings/FoldersPreferencesSection.h"
#include "Panels/UI/Settings/HeadTruncatedText.h"
#include "Panels/UI/Settings/PluginsPreferencesPane.h"
#include "Panels/UI/Settings/PreferencesPaneRow.h"
#include "Panels/UI/Settings/PreferencesView.h"
#include "Panels/UI/Settings/PrintSimulationPreferencesPane.h"
#include "Panels/UI/Settings/SettingsControls.h"

#include "Panels/PanelsTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/ElidedLabel.h"
#include "support/LayoutChecks.h"
#include "support/UITestApplication.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;


// Exercises the settings window as live Qt widgets, with its outside dependencies replaced by
// fixture members. A test sets those members, builds a PreferencesView from services(), switches
// panes with setPane, casts paneContent() to the expected pane class and reads the widgets inside.
// The service lambdas capture the fixture and read its members when called, so a value has to be
// in place before the view that uses it is built. Folder rows and scan results are read only after
// the main queue is drained.
bool showsText(const QWidget& root, const QString& text) {
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(&root)) return true;
    return false;
}

// Returns the first button with this text, hidden ones included, so nullptr means that no such
// button exists below root. showsText is stricter and counts visible labels only.
QAbstractButton* preferencesButtonTitled(const QWidget& root, const QString& title) {
    for (auto* button : root.findChildren<QAbstractButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

// Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the signal is
// emitted by hand. A title that is not found ends this helper alone; the calling test goes on
// after the failure.
void pick(QComboBox* picker, const QString& title) {
    const int index = picker->findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

struct PreferencesViewTest : ::testing::Test {
    // Qt needs an application object before the first widget is constructed, and the tests build
    // their views after this has run.
    PreferencesViewTest() { test::uiTestApplication(); }

    test::TempDir dir;
    // Declared after dir because its initializer uses dir.path(). Members are destroyed in reverse
    // order, so the directory also outlasts the store.
    platform::UserDefaults defaults{"preferences.view.test", dir.path()};
    platform::Published<std::vector<MappedFolder>> favourites;
    // Left untouched, this stands for nothing stored, and the folders pane then shows "none".
    VTSecurityScope::BookmarkRecord lastFolder;
    bool sandboxed = false;
    // URLs passed to requestAccess, in order. The list lives as long as the fixture, so it adds up
    // across several views in one test.
    std::vector<fs::path> asked;
    // Holds the scan inside scanPlugins so that a test can look at the pane while the scan is
    // still running.
    test::Gate scanGate;

    FoldersPreferencesModel::Services folderServices() {
        FoldersPreferencesModel::Services s;
        s.loadLastFolder = [this] { return lastFolder; };
        // Existence on disk stands in for permission: a folder created under dir is accessible, a
        // path that was never created is not.
        s.canAccess = [](const fs::path& url) { return fs::exists(url); };
        s.accessQueue = platform::DispatchQueue::concurrent("preferences.view.test");
        s.isSandboxed = [this] { return sandboxed; };
        // Records the request and answers with an empty optional, so no request here ends in a
        // granted folder.
        s.requestAccess = [this](const fs::path& url, const std::optional<std::string>&) {
            asked.push_back(url);
            return std::optional<fs::path>();
        };
        s.saveFavourites = [] {};
        s.applicationData = [] { return fs::path("/home/someone/.local/share/Plumbrook"); };
        return s;
    }

    PreferencesView::Services services() {
        PreferencesView::Services s;
        // The view gets a pointer to the fixture's store. Tests keep their views as locals, which
        // go away before the fixture does.
        s.defaults = &defaults;
        s.makeFoldersModel = [this] { return std::make_unique<FoldersPreferencesModel>(favourites, folderServices()); };
        // Passes the gate first, then returns a fixed report, so the result does not depend on
        // plugins installed on the machine.
        s.scanPlugins = [this] {
            scanGate.passThrough("scan");
            return std::string("No OFX plugins found in /usr/OFX/Plugins or ~/.local/share/OFX/Plugins.");
        };
        return s;
    }
};

TEST_F(PreferencesViewTest, OpensOnTheICloudPaneAndARowClickSelectsAnother) {
    PreferencesView view(services());
    EXPECT_EQ(view.width(), 640);
    EXPECT_GE(view.height(), 480);
    EXPECT_EQ(view.pane(), PreferencesPane::icloud);
    EXPECT_EQ(view.heading()->text(), "Cloud");
    ASSERT_EQ(view.paneRows().size(), 6u);
    EXPECT_TRUE(view.paneRows()[0]->isSelected());
    EXPECT_EQ(view.paneRows()[0]->focusPolicy(), Qt::NoFocus);

    // The click is sent straight to the row widget, so the view need not be shown. Row 4 is the
    // print pane, counting from 0.
    QTest::mouseClick(view.paneRows()[4], Qt::LeftButton);
    EXPECT_EQ(view.pane(), PreferencesPane::print);
    EXPECT_EQ(view.heading()->text(), "Print simulation");
    EXPECT_FALSE(view.paneRows()[0]->isSelected());
    EXPECT_TRUE(view.paneRows()[4]->isSelected());
    // qobject_cast gives nullptr for another class, so this proves that the content was swapped
    // along with the heading and the selection.
    EXPECT_NE(qobject_cast<PrintSimulationPreferencesPane*>(view.paneContent()), nullptr);
}

TEST_F(PreferencesViewTest, EveryPaneFitsWithoutScrolling) {
    PreferencesView view(services());
    view.setWindowFlag(Qt::Window);
    view.show();
    for (PreferencesPaneRow* row : view.paneRows()) {
        view.setPane(row->pane());
        // Lets pending layout work finish; the scroll range read below would otherwise still
        // belong to the previous pane's geometry.
        QApplication::processEvents();
        auto* scroll = view.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // A vertical maximum of 0 means the content is no taller than the viewport. The heading is
        // printed to tell which pane failed.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << view.heading()->text().toStdString();
        EXPECT_EQ(view.width(), 640);
        EXPECT_EQ(test::layoutProblems(&view), std::vector<std::string>{}) << view.heading()->text().toStdString();
        test::saveScreenshot(&view, "settings-" + view.heading()->text().toStdString());
    }
}

TEST_F(PreferencesViewTest, EscAndCtrlWCloseTheSettingsWindow) {
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        // A fresh view for each shortcut, because the previous one has been closed by its key.
        PreferencesView view(services());
        view.setWindowFlag(Qt::Window);  // as the app shows it
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Keys go to the focused child if there is one, as they would from a keyboard, so the
        // shortcut has to work from there and not just on the window itself.
        QTest::keyClick(view.focusWidget() ? view.focusWidget() : &view, key, modifiers);
        EXPECT_FALSE(view.isVisible()) << QKeySequence(QKeyCombination(modifiers, key)).toString().toStdString();
    }
}

// Display and Editor offer only what this build does: its preview is 8-bit sRGB on every
// screen, and its vectorscope is drawn with Qt.
TEST_F(PreferencesViewTest, DisplayAndEditorPanesOfferOnlyWhatThisBuildDoes) {
    PreferencesView view(services());
    view.setPane(PreferencesPane::display);
    view.show();
    ASSERT_NE(qobject_cast<DisplayPreferencesPane*>(view.paneContent()), nullptr);
    EXPECT_TRUE(view.paneContent()->findChildren<QAbstractButton*>().isEmpty());
    EXPECT_TRUE(view.paneContent()->findChildren<QComboBox*>().isEmpty());
    QStringList shown;
    for (const QLabel* label : view.paneContent()->findChildren<QLabel*>())
        if (label->isVisibleTo(&view)) shown << label->text();
    // Comparing the whole list makes an additional visible label fail too, not just a missing
    // note.
    EXPECT_EQ(shown, QStringList{QString::fromUtf8(kDisplayNote)});
    EXPECT_FALSE(shown.join(' ').contains("EDR"));

    view.setPane(PreferencesPane::editor);
    auto* pane = qobject_cast<EditorPreferencesPane*>(view.paneContent());
    ASSERT_NE(pane, nullptr);
    QStringList choices;
    for (int i = 0; i < pane->scopePicker()->count(); ++i) choices << pane->scopePicker()->itemText(i);
    EXPECT_EQ(choices, (QStringList{"Qt", "wgpu (soon)", "Off"}));
    EXPECT_EQ(pane->scopePicker()->currentText(), "Qt");
    // Looks at hidden labels as well, so the name may not linger in text that is merely not shown.
    for (const QLabel* label : pane->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("NanoVG")) << label->text().toStdString();
}

TEST_F(PreferencesViewTest, AStoredValueOutsideTheChoicesLeavesThePickerEmpty) {
    // Stored before the view is built, so the pane meets the unknown value when it first fills its
    // picker.
    defaults.set("RawScopeBackend", Value("metal"));
    PreferencesView view(services());
    view.setPane(PreferencesPane::editor);
    auto* pane = qobject_cast<EditorPreferencesPane*>(view.paneContent());
    ASSERT_NE(pane, nullptr);
    // Index -1 is a combo box with no current item: the unknown value is not passed off as one of
    // the choices.
    EXPECT_EQ(pane->scopePicker()->currentIndex(), -1);

    // The title and the stored value differ: choosing "wgpu (soon)" writes "wgpu".
    pick(pane->scopePicker(), "wgpu (soon)");
    EXPECT_EQ(defaults.string("RawScopeBackend"), "wgpu");
    bool wgpuNote = false;
    for (const QLabel* label : view.findChildren<QLabel*>())
        wgpuNote |= label->text().startsWith("The wgpu backend is not in this build yet");
    EXPECT_TRUE(wgpuNote);
}

TEST_F(PreferencesViewTest, SlidersOfferTheirRangesAndWriteWhileDragged) {
    defaults.set("RawCMYKBlackMax", Value(7.0));  // from another tool: shown, not rewritten
    PreferencesView view(services());
    view.setPane(PreferencesPane::print);
    auto* pane = qobject_cast<PrintSimulationPreferencesPane*>(view.paneContent());
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->sliders().size(), 3u);

    // Nothing is stored for the first two, so their labels show the defaults 0.00 and 1.00. The
    // third shows the stored 7.00 although its slider ends at 1.0, so the label follows the store
    // and not the slider position.
    const struct { double min, max; const char* shown; } expected[] = {{0, 0.95, "0.00"}, {0.2, 3.0, "1.00"},
                                                                          {0, 1.0, "7.00"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(pane->sliders()[i]->minimumValue(), expected[i].min) << i;
        EXPECT_DOUBLE_EQ(pane->sliders()[i]->maximumValue(), expected[i].max) << i;
        EXPECT_EQ(pane->valueLabels()[i]->text(), expected[i].shown) << i;
    }
    // Opening the pane must write nothing: the out-of-range 7.0 survives and the untouched gamma
    // still has no entry.
    EXPECT_EQ(defaults.doubleValue("RawCMYKBlackMax"), 7.0);
    EXPECT_FALSE(defaults.object("RawCMYKBlackGamma").has_value());

    // Dragged to either end, the gamma stops at 0.2 and 3.0.
    auto* gamma = pane->sliders()[1];
    gamma->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_DOUBLE_EQ(defaults.doubleValue("RawCMYKBlackGamma"), 3.0);
    EXPECT_EQ(pane->valueLabels()[1]->text(), "3.00");
    gamma->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_DOUBLE_EQ(defaults.doubleValue("RawCMYKBlackGamma"), 0.2);
    // While the slider is down, setSliderPosition also emits sliderMoved, as a mouse drag does.
    // Position 1500 is stored as 1.5, so slider positions count thousandths.
    gamma->setSliderDown(true);
    gamma->setSliderPosition(1500);
    EXPECT_DOUBLE_EQ(defaults.doubleValue("RawCMYKBlackGamma"), 1.5) << "written while the drag goes on";
    gamma->setSliderDown(false);
}

TEST_F(PreferencesViewTest, TheScanShowsScanningThenItsReportWhichOutlivesThePane) {
    PreferencesView view(services());
    view.setPane(PreferencesPane::plugins);
    view.show();
    auto* pane = qobject_cast<PluginsPreferencesPane*>(view.paneContent());
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->reportArea()->isVisibleTo(&view)) << "no empty box before the first scan";
    EXPECT_EQ(pane->scanButton()->text(), "Scan OFX plugins");

    // The gate must be held before the click; otherwise the scan could finish before the button's
    // scanning state is checked.
    scanGate.hold("scan");
    pane->scanButton()->click();
    EXPECT_EQ(pane->scanButton()->text(), "Scanning\u2026");
    EXPECT_FALSE(pane->scanButton()->isEnabled());
    scanGate.release("scan");
    // The finished scan reaches the pane through the main queue, so the button and report are
    // checked only after draining it.
    platform::MainQueue::drain();
    EXPECT_TRUE(pane->scanButton()->isEnabled());
    EXPECT_TRUE(pane->reportArea()->isVisibleTo(&view));
    EXPECT_EQ(pane->reportText()->text(), "No OFX plugins found in /usr/OFX/Plugins or ~/.local/share/OFX/Plugins.");
    EXPECT_LE(pane->reportArea()->height(), 220);

    view.setPane(PreferencesPane::display);
    view.setPane(PreferencesPane::plugins);
    // The pane is fetched again after switching away and back, since the earlier pointer belongs
    // to the content shown before.
    pane = qobject_cast<PluginsPreferencesPane*>(view.paneContent());
    EXPECT_TRUE(pane->reportArea()->isVisibleTo(&view));
}

TEST_F(PreferencesViewTest, FolderRowsForNothingStoredMissingAndSandboxedLocations) {
    {
        PreferencesView view(services());
        view.setPane(PreferencesPane::folders);
        platform::MainQueue::drain();
        EXPECT_TRUE(showsText(view, "Last folder opened"));
        EXPECT_TRUE(showsText(view, "none"));
        EXPECT_TRUE(showsText(view, "No favourites in the sidebar yet."));
        EXPECT_TRUE(showsText(view, "Application data"));
    }

    const fs::path present = dir / "Present";
    fs::create_directories(present);
    // This path does not exist, which makes the row inaccessible, and the 120 letters make it too
    // long to be shown whole.
    const fs::path gone = "/media/nobody/Unplugged/" + std::string(120, 'x') + "/Shoots";
    lastFolder.path = present.string();
    // The last folder and the first favourite share the existing path, and the second favourite is
    // the absent one. That gives the three location rows in the order checked below.
    favourites.set({MappedFolder{UUID::random(), present}, MappedFolder{UUID::random(), gone}});

    // The same absent folder is reported differently: outside the sandbox it is "missing" with no
    // button, inside it the row offers a grant button and does not claim the folder is missing.
    for (bool inSandbox : {false, true}) {
        sandboxed = inSandbox;
        PreferencesView view(services());
        view.setPane(PreferencesPane::folders);
        view.show();
        platform::MainQueue::drain();
        auto* section = qobject_cast<FoldersPreferencesSection*>(view.paneContent());
        ASSERT_NE(section, nullptr);
        const auto rows = section->locationRows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0]->symbolName(), "folder");
        EXPECT_EQ(rows[1]->symbolName(), "folder");
        EXPECT_EQ(rows[2]->symbolName(), "lock.fill");
        EXPECT_EQ(rows[0]->grantButton(), nullptr);
        EXPECT_EQ(rows[1]->grantButton(), nullptr);
        EXPECT_FALSE(showsText(view, "No favourites in the sidebar yet."));
        if (!inSandbox) {
            EXPECT_EQ(rows[2]->grantButton(), nullptr);
            EXPECT_EQ(preferencesButtonTitled(view, "Grant Access\u2026"), nullptr);
            EXPECT_TRUE(showsText(*rows[2], "missing"));
        } else {
            ASSERT_NE(rows[2]->grantButton(), nullptr);
            EXPECT_EQ(rows[2]->grantButton()->text(), "Grant Access\u2026");
            EXPECT_FALSE(showsText(*rows[2], "missing"));
            rows[2]->grantButton()->click();
            QCoreApplication::processEvents();
            // Exactly one request in total: neither the pass outside the sandbox nor building the
            // rows asks for access by itself.
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0], gone);
        }
        // The long path keeps its end.
        auto* path = rows[2]->findChild<platform::ElidedLabel*>();
        ASSERT_NE(path, nullptr);
        EXPECT_TRUE(path->shownText().startsWith("\u2026"));
        EXPECT_TRUE(path->shownText().endsWith("/Shoots"));
    }
}

TEST(HeadTruncatedText, AnOverlongPathGivesWayAtItsHeadWithinTwoLines) {
    test::uiTestApplication();
    const QString path = "/home/someone/" + QString(200, 'p') + "/Plumbrook";
    HeadTruncatedText text(path, 2);
    // Two lines of width 200 cannot hold the 200 letters, so the head is dropped and the last
    // component stays. At width 5000 the path comes back unchanged, without an ellipsis.
    const QString shown = text.shownText(200);
    EXPECT_TRUE(shown.startsWith("\u2026"));
    EXPECT_TRUE(shown.endsWith("/Plumbrook"));
    EXPECT_EQ(text.shownText(5000), path);
}

}  // namespace
}  // namespace vt
