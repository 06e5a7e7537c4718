// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Selection/SelectionManager.h"
#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "Editor/UI/AppleRawEditWindowController.h"
#include "Editor/UI/EditorPopupMenu.h"
#include "Editor/UI/EditorWindowMenus.h"
#include "Editor/UI/EditorWindowMenusInstall.h"
#include "Editor/Plugins/OFXPluginLabel.h"
#include "Editor/Session/RawEngine.h"
#include "Editor/UI/EditorPaletteBinding.h"
#include "Editor/UI/EditorPaletteExtensions.h"
#include "Editor/UI/RawEditWindowController.h"
#include "Palettes/ColorWheels/ZUVEColorWheelsVM.h"
#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"
#include "Palettes/UI/PBColorWheelsPalette.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Palettes/UI/PBToolboxPalette.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Undo/UndoManager.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "SkiaRaw/UI/PanelText.h"
#include "support/LayoutChecks.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace vt {
namespace {

namespace fs = std::filesystem;

class EditorPalettesAndSteppingTest : public testing::Test {
protected:
    test::TempDir dir;
    fs::path fixture;

    void SetUp() override {
        test::uiTestApplication();
        fixture = test::fixturesDir() / "hdrmerge-0.5+git20200117" / "sample1.dng";
        if (!fs::exists(fixture)) GTEST_SKIP() << "fixture missing";
        installEditorPaletteExtensions();
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "RawEditWindow") w->close();
        settle();
        RawEditWindowController::openWindowsByPath().clear();
        AppleRawEditWindowController::openWindowsByPath().clear();
        platform::MainQueue::drain();
    }
    fs::path copy(const std::string& name) {
        const fs::path to = dir / name;
        fs::copy_file(fixture, to);
        return to;
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            rawEditXMPQueue(RawEngine::own)->sync([] {});
            platform::MainQueue::drain();
            QApplication::processEvents();
            RawEditHistory::queue()->sync([] {});
        }
    }
    static std::shared_ptr<RawEditWindowController> open(const fs::path& image) {
        RawEditWindowController::open(image);
        return RawEditWindowController::openWindowsByPath().find(image);
    }
    static int versions(const fs::path& image) {
        const fs::path folder = RawEditHistory::folder(image);
        int n = 0;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".json";
        return n;
    }
};

TEST_F(EditorPalettesAndSteppingTest, AWheelChangeIsCommittedToItsWindowBeforeTheNextWindowTakesThePalette) {
    const fs::path a = copy("A.dng"), b = copy("B.dng");
    const auto first = open(a), second = open(b);
    ASSERT_TRUE(first && second);
    settle();  // both windows done coming forward; A is the key window
    QApplication::setActiveWindow(first->window());
    EditorPaletteBinding* bindingA = EditorPaletteBinding::of(*first);
    ASSERT_TRUE(bindingA && EditorPaletteBinding::of(*second));
    PBColorWheelsPalette& palette = PBColorWheelsPalette::shared();
    ZUVEColorWheelsVM& wheels = ZUVEColorWheelsVM::shared();

    // The edit view's button opens the palette for window A.
    first->skiaEditView()->onOpenColorWheels();
    EXPECT_EQ(palette.owner.data(), first.get());
    ASSERT_TRUE(palette.panel());
    EXPECT_TRUE(palette.panel()->isVisible());

    // A wheel drag: live in A's view, its delayed commit still pending. The commit's delay runs
    // on a hand-moved clock, so a slow machine cannot let it fire before B takes the palette.
    std::optional<test::ManualClockScope> clock(std::in_place);
    auto wheel = (*wheels.wheels)[0];
    wheel.x = 0.3;
    wheels.setWheel(0, wheel);
    wheels.pushLiveChange();
    ASSERT_TRUE(wheels.commitPending());
    EXPECT_NEAR(first->editView().colorWheelsValues()[0], 0.3, 1e-6);
    settle();
    EXPECT_FALSE(fs::exists(dir / "A.xmp")) << "a live change is not persisted";

    // Window B becomes key: A resigns first, its change is committed and written to A.
    QApplication::setActiveWindow(second->window());
    EXPECT_FALSE(wheels.commitPending());
    clock.reset();
    EXPECT_EQ(palette.owner.data(), second.get());
    EXPECT_TRUE(palette.panel()->isVisible()) << "wanted, so shown for B";
    EXPECT_EQ((*wheels.wheels)[0].x, 0.0) << "B's values";
    settle();
    EXPECT_NE(test::readFile(dir / "A.xmp").find("crs:PBColorWheels"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "B.xmp"));

    // Closed by the user, the palette stays hidden for the next key window but is bound to it.
    palette.closeByUser();
    QApplication::setActiveWindow(first->window());
    EXPECT_FALSE(palette.panel()->isVisible());
    EXPECT_EQ(palette.owner.data(), first.get());
    EXPECT_NEAR(palette.readValues()[0], 0.3, 1e-6);

    // Undo in the view (a committed change) reloads the palette bound to the window.
    first->skiaEditView()->onOpenColorWheels();
    std::vector<double> values = first->editView().colorWheelsValues();
    values[0] = -0.2;
    first->editView().setColorWheelsValues(values);
    first->skiaEditView()->onAdjustmentsChanged();
    EXPECT_NEAR((*wheels.wheels)[0].x, -0.2, 1e-6);

    // The toolbox follows the key window and shows its armed tool.
    EXPECT_EQ(PBToolboxPalette::shared().owner.data(), first.get());
    EXPECT_EQ(PBToolboxPalette::shared().activeToolProvider(), first->skiaEditView()->activeToolID());
    PBToolboxPalette& toolbox = PBToolboxPalette::shared();
    ASSERT_TRUE(toolbox.panel());
    EXPECT_TRUE(toolbox.panel()->isVisible());

    // Closed by the user, the toolbox stays closed when another window becomes key, yet serves it.
    QTest::mouseClick(toolbox.closeButton(), Qt::LeftButton);
    QApplication::setActiveWindow(second->window());
    EXPECT_FALSE(toolbox.panel()->isVisible());
    EXPECT_EQ(toolbox.owner.data(), second.get());
    EXPECT_EQ(platform::UserDefaults::standard().optionalBool("PBPaletteVisible.Tools"), false);
    platform::UserDefaults::standard().remove("PBPaletteVisible.Tools");  // for the next tests

    QApplication::setActiveWindow(nullptr);
    EXPECT_FALSE(palette.panel()->isVisible());
}

// Esc on a menu of the edit view dismisses the menu and nothing else: the Tools palette stays
// where it was, in either editor.
TEST_F(EditorPalettesAndSteppingTest, EscOnTheLUTMenuLeavesTheToolsPaletteShown) {
    installEditorWindowMenus();
    const fs::path image = copy("A.dng");
    RawEditWindowController::open(image);
    AppleRawEditWindowController::open(image);
    const std::shared_ptr<EditorWindowController> editors[] = {RawEditWindowController::openWindowsByPath().find(image),
                                                               AppleRawEditWindowController::openWindowsByPath().find(image)};
    for (const auto& editor : editors) {
        ASSERT_TRUE(editor);
        const std::string engine = editor->window()->windowTitle().toStdString();
        settle();
        editor->window()->activateWindow();
        QApplication::setActiveWindow(editor->window());
        settle();
        PBToolboxPalette& toolbox = PBToolboxPalette::shared();
        ASSERT_EQ(toolbox.owner.data(), editor.get()) << engine;
        ASSERT_TRUE(toolbox.panel() && toolbox.panel()->isVisible()) << engine;

        auto* view = qobject_cast<PBSkiaRawEditView*>(editor->editView().widget());
        ASSERT_TRUE(view && view->onChooseLUT) << engine;
        view->onChooseLUT();
        EditorPopupMenu* menu = EditorWindowMenus::of(*editor)->openMenu();
        ASSERT_TRUE(menu) << engine;
        QMenu* shown = menu->menu();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown)) << engine;
        ASSERT_EQ(QApplication::activePopupWidget(), shown) << engine;
        QTest::keyClick(shown, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(QApplication::activePopupWidget()) << engine << ": the menu is gone";
        EXPECT_TRUE(toolbox.panel()->isVisible()) << engine;
        EXPECT_EQ(toolbox.owner.data(), editor.get()) << engine;
        EXPECT_TRUE(editor->window()->isVisible()) << engine;
    }
}

// On a screen without room to the left of a new editor window, the Tools palette lay over the
// photo's top-left corner, and the crop frame's handle there: the window leaves it room.
TEST_F(EditorPalettesAndSteppingTest, TheToolsPaletteOpensBesideTheWindowNotOverThePhoto) {
    const auto editor = open(copy("A.dng"));
    ASSERT_TRUE(editor);
    settle();
    QApplication::setActiveWindow(editor->window());
    settle();
    PBToolboxPalette& toolbox = PBToolboxPalette::shared();
    ASSERT_TRUE(toolbox.panel() && toolbox.panel()->isVisible());
    const QRect palette = toolbox.panel()->frameGeometry();
    const QRect window = editor->window()->frameGeometry();
    EXPECT_FALSE(palette.intersects(window)) << "palette at " << palette.x() << "," << palette.y() << " "
                                             << palette.width() << "x" << palette.height() << ", window at "
                                             << window.x() << "," << window.y();
    EXPECT_TRUE(editor->window()->screen()->availableGeometry().contains(palette));
}

// What a person would see cut or overlapping in the painted side panel: a button whose label
// had to be shortened, a text running out of the panel, two texts drawn over each other. Texts
// straddling the edge of the scrolled stack are clipped by it on purpose and left out.
std::vector<std::string> panelTextProblems(const std::vector<PBPanelTextDrawn>& drawn, const PBRawLayout& layout) {
    std::vector<std::string> problems;
    const auto within = [](const PBRawRect& box, const PBRawRect& area) {
        return !area.isEmpty() && box.top >= area.top - 1 && box.bottom <= area.bottom + 1;
    };
    std::vector<const PBPanelTextDrawn*> shown;
    for (const PBPanelTextDrawn& d : drawn) {
        if (!layout.panelRect.intersects(d.box)) continue;  // the preview's own texts
        if (!d.label.empty()) {
            if (d.text != d.label) problems.push_back("button '" + d.label + "' shows '" + d.text + "'");
            continue;
        }
        if (!within(d.box, layout.headerRect) && !within(d.box, layout.viewportRect) &&
            !within(d.box, layout.footerRect))
            continue;
        if (d.box.left < layout.panelRect.left - 1 || d.box.right > layout.panelRect.right + 1)
            problems.push_back("'" + d.text + "' runs out of the panel");
        shown.push_back(&d);
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            // Shrunk by a pixel: neighbouring rows may touch at their font's line spacing.
            PBRawRect a = shown[i]->box, b = shown[j]->box;
            a.top += 1, a.bottom -= 1, b.top += 1, b.bottom -= 1;
            if (a.intersects(b) && !(a == b && shown[i]->text == shown[j]->text))
                problems.push_back("'" + shown[i]->text + "' overlaps '" + shown[j]->text + "'");
        }
    return problems;
}

TEST_F(EditorPalettesAndSteppingTest, PanelTextsAndPalettesFitInALargeAndASmallWindow) {
    const auto editor = open(copy("A.dng"));
    ASSERT_TRUE(editor);
    settle();
    QApplication::setActiveWindow(editor->window());
    PBSkiaRawEditView* view = editor->skiaEditView();
    view->onOpenColorWheels();
    view->onOpenHSLCurves();
    settle();
    std::vector<PBPanelTextDrawn> drawn;
    pbPanelTextObserver() = [&drawn](const PBPanelTextDrawn& d) { drawn.push_back(d); };
    // Unset however the test ends: later tests draw too.
    const std::shared_ptr<void> unset(nullptr, [](void*) { pbPanelTextObserver() = nullptr; });
    for (const auto& [size, name] : {std::pair{QSize(1600, 970), "1600x1000"}, std::pair{QSize(1024, 670), "1024x700"}}) {
        editor->window()->resize(size);
        settle();
        drawn.clear();
        view->renderNow();  // the panel is drawn into the view's frame, not in its paint event
        const QPixmap shot = editor->window()->grab();
        EXPECT_EQ(panelTextProblems(drawn, view->currentLayout()), std::vector<std::string>{}) << name;
        EXPECT_FALSE(drawn.empty()) << name;
        if (const char* folder = std::getenv("VANTREL_SCREENSHOT_DIR"))
            shot.save(QString::fromUtf8(folder) + "/editor-" + name + ".png");
        for (PBPalettePanel* palette : {PBColorWheelsPalette::shared().panel(), PBHSLCurvesPalette::shared().panel(),
                                        PBToolboxPalette::shared().panel()}) {
            if (!palette || !palette->isVisible()) continue;
            const std::string title = palette->windowTitle().toStdString();
            EXPECT_EQ(test::layoutProblems(palette), std::vector<std::string>{}) << title << ", " << name;
            test::saveScreenshot(palette, "editor-palette-" + title + "-" + name);
        }
    }
}

TEST_F(EditorPalettesAndSteppingTest, AnHSLEditIsOneUndoStepAndOneSidecarWrite) {
    const fs::path a = copy("A.dng");
    const auto window = open(a);
    ASSERT_TRUE(window);
    settle();
    window->skiaEditView()->onOpenHSLCurves();
    PBHSLCurvesPalette& palette = PBHSLCurvesPalette::shared();
    EXPECT_EQ(palette.owner.data(), window.get());
    ZUVEHSLCurvesVM& curves = ZUVEHSLCurvesVM::shared();
    platform::UndoManager& undo = window->undoManager();
    const std::size_t steps = undo.undoCount();
    const std::vector<double> before = window->editView().hslCurvePoints();
    curves.setMode(ZUVEHSLCurveMode::hueVsSat);
    curves.addPoint(0.3, 0.8);
    curves.movePoint(0, 0.3, 0.9);
    settle();
    EXPECT_FALSE(fs::exists(dir / "A.xmp"));
    curves.settle();
    settle();
    EXPECT_NE(test::readFile(dir / "A.xmp").find("crs:PBHSLCurves=\"1:0.3000,0.9000\""), std::string::npos);
    EXPECT_EQ(undo.undoCount(), steps + 1) << "adding and moving the point is one gesture";

    // That one step takes the whole gesture back.
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(window->editView().hslCurvePoints(), before);
    EXPECT_EQ(undo.undoCount(), steps);
    curves.resetAll();
}

TEST_F(EditorPalettesAndSteppingTest, SteppingWrapsInNameOrderAndMovesTheWindowToTheNextImage) {
    const fs::path two = copy("IMG_2.dng"), three = copy("IMG_3.dng"), ten = copy("IMG_10.dng");
    test::writeFile(dir / "IMG_2.xmp",
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                    "<rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
                    "crs:Exposure2012=\"1.25\" crs:HasSettings=\"True\"/></rdf:RDF></x:xmpmeta>");
    const auto window = open(ten);
    ASSERT_TRUE(window);
    auto payload = window->currentPayload();
    payload.values[5] = -30;
    window->applyPayload(payload);

    window->skiaEditView()->onNavigate(+1);  // from the last image on to the first
    EXPECT_EQ(window->fileURL(), two);
    EXPECT_EQ(window->window()->windowTitle(), "IMG_2.dng");
    EXPECT_EQ(window->skiaEditView()->url(), two);
    EXPECT_EQ(RawEditWindowController::openWindowsByPath().find(two), window);
    EXPECT_FALSE(RawEditWindowController::openWindowsByPath().find(ten));
    EXPECT_TRUE(isImageOpenInRawEditor(two));
    EXPECT_FALSE(isImageOpenInRawEditor(ten));
    settle();
    EXPECT_EQ(window->currentPayload().values[0], 1.25) << "the new image's own settings";
    EXPECT_NE(test::readFile(dir / "IMG_10.xmp").find("crs:Saturation=\"-30\""), std::string::npos);
    EXPECT_EQ(versions(ten), 1);
    EXPECT_EQ(SelectionManager::shared().selectedImageURL().get(), std::optional<fs::path>(two));

    // Backwards from the first image wraps to the last; an unchanged image writes nothing.
    window->skiaEditView()->onNavigate(-1);
    EXPECT_EQ(window->fileURL(), ten);
    window->skiaEditView()->onNavigate(-1);
    EXPECT_EQ(window->fileURL(), three);
    settle();
    EXPECT_FALSE(fs::exists(dir / "IMG_3.xmp"));
    EXPECT_EQ(versions(two), 0);

    // A neighbour open in another window comes forward; this window keeps its image.
    const auto other = open(ten);
    ASSERT_TRUE(other && other != window);
    window->skiaEditView()->onNavigate(+1);
    EXPECT_EQ(window->fileURL(), three);
    EXPECT_EQ(RawEditWindowController::openWindowsByPath().find(ten), other);

    // Closing unregisters the image it shows now, only.
    window->window()->close();
    settle();
    EXPECT_FALSE(RawEditWindowController::openWindowsByPath().find(three));
    EXPECT_EQ(RawEditWindowController::openWindowsByPath().find(ten), other);
    EXPECT_FALSE(isImageOpenInRawEditor(three));
}

TEST_F(EditorPalettesAndSteppingTest, PluginLabelsBeforeAnyScanAreTheIdentifiers) {
    EXPECT_EQ(ofxPluginLabel(std::nullopt), std::nullopt);
    EXPECT_EQ(ofxPluginLabel(std::string("com.example.grain")), "com.example.grain");
    EXPECT_EQ(EditorWindowExtensions::shared().pluginLabel("com.example.grain"), "com.example.grain");
}

}  // namespace
}  // namespace vt
