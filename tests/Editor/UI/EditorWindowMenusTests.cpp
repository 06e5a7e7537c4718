// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/EditorOFXPanelLink.h"
#include "Editor/UI/EditorPopupMenu.h"
#include "Editor/UI/EditorScopeLink.h"
#include "Editor/UI/EditorWindowMenus.h"
#include "Editor/UI/EditorWindowMenusInstall.h"
#include "Editor/UI/LUTFileChooser.h"
#include "Editor/UI/PresetNameSheet.h"
#include "Editor/UI/RawEditWindowController.h"

#include "Develop/LUTLibrary/LUTLibrary.h"
#include "Editor/Session/RawEngine.h"
#include "OFX/FakeFilmEngineHost.h"
#include "OFX/UI/OFXParamsPanelController.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "SkiaRaw/UI/PBScopeRendererView.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Drives the menus, popups and panels of an open raw editor window and checks what they leave in
// the view, the sidecar file and the log. The fixture copies a sample image into a temporary
// folder, opens a window on it and hands the tests its controller and view. A test then fires a
// view callback such as onChooseLUT, takes the open menu, highlights or picks a row, and calls
// settle() so that queued work finishes before files are read. Dialogs, the beep and the film
// engine sit behind replaceable static hooks, which outlive a test because they are global.
// Preferences and the preset folder are shared between tests too, so the fixture clears them.
bool logged(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The fake film engine with a plug-in list of the test's choosing, counting the listings.
class ListingEngine final : public PBFilmEngineBackend {
public:
    // Does the work behind parameters, live instances and rendering; the scan and the two plug-in
    // lists are answered by this class itself, so a test can fill them independently of the host.
    test::FakeFilmEngineHost host;
    ValueArray plugins;
    std::vector<std::string> discovered;
    // Atomic because a listing may run on a worker queue while the test reads the count. The plain
    // containers above have no such protection, so fill them before a menu or panel asks for a
    // listing.
    std::atomic<int> listings{0};

    std::string scanAndDescribe() override { return {}; }
    std::vector<std::string> discoveredIdentifiers() override { return discovered; }
    ValueArray renderablePlugins() override {
        ++listings;
        return plugins;
    }
    ValueArray parametersForPlugin(const std::string& id) override { return host.parametersForPlugin(id); }
    Error beginLiveInstanceForPlugin(const std::string& id, const ValueMap* p) override {
        return host.beginLiveInstanceForPlugin(id, p);
    }
    Error syncLiveInstanceForPlugin(const std::string& id, const ValueMap* p) override {
        return host.syncLiveInstanceForPlugin(id, p);
    }
    void destroyLiveInstance(const std::string& id) override { host.destroyLiveInstance(id); }
    bool hasLiveInstanceForPlugin(const std::string& id) override { return host.hasLiveInstanceForPlugin(id); }
    Error setParam(const std::string& n, const Value* v, const std::string& id) override { return host.setParam(n, v, id); }
    Error pressButton(const std::string& n, const std::string& id) override { return host.pressButton(n, id); }
    void purgeCaches(bool dropWarm) override { host.purgeCaches(dropWarm); }
    Error renderPlugin(const std::string& id, float* rgba, std::int32_t w, std::int32_t h, const ValueMap* p) override {
        return host.renderPlugin(id, rgba, w, h, p);
    }
};

// Gives each test a window on its own copy of the image, with the sidecar path beside it. The
// sidecar does not exist at the start, so a test can take its mere existence as proof of a write.
class EditorWindowMenusTest : public testing::Test {
protected:
    test::TempDir dir;
    fs::path image = dir / "sample1.dng";
    fs::path sidecar = dir / "sample1.xmp";
    std::shared_ptr<RawEditWindowController> controller;
    PBSkiaRawEditView* view = nullptr;
    // Raised by the replacement beep hook, so a rejected input can be checked without sound.
    int beeps = 0;

    void SetUp() override {
        // Tested before the application and window are created, so an ordinary run skips this case
        // at almost no cost. GoogleTest still calls TearDown after a skip, with controller left
        // null.
        if (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) == "ScreenshotOfAnOpenMenu" &&
            !std::getenv("VANTREL_EDITOR_MENU_SCREENSHOT"))
            GTEST_SKIP() << "no screenshot asked for";
        test::uiTestApplication();
        const fs::path fixture = test::fixturesDir() / "hdrmerge-0.5+git20200117" / "sample1.dng";
        if (!fs::exists(fixture)) GTEST_SKIP() << "fixture missing";
        // The sidecar is written next to the image, so working on a copy keeps the fixture folder
        // unchanged.
        fs::copy_file(fixture, image);
        // The preset folder is not inside the temporary directory. Presets left there by an
        // aborted run would upset checks such as the list size of 1.
        fs::remove_all(RawDevelopPresets::folder());
        installEditorWindowMenus();
        // The hook captures this fixture object, so it must be replaced in TearDown before the
        // object is destroyed.
        EditorWindowMenus::beep() = [this] { ++beeps; };
        RawEditWindowController::open(image);
        // The shared pointer keeps the controller alive for the checks that follow a close, such
        // as closed() after Cancel.
        controller = RawEditWindowController::openWindowsByPath().find(image);
        ASSERT_TRUE(controller);
        view = controller->skiaEditView();
        settle();
    }
    void TearDown() override {
        // Both checks matter: after a skipped set-up there is no controller, and a controller may
        // have no window to close.
        if (controller && controller->window()) controller->window()->close();
        controller.reset();
        // Lets work queued by the close finish while the temporary directory still exists; members
        // are destroyed only after TearDown.
        settle();
        RawEditWindowController::openWindowsByPath().clear();
        platform::MainQueue::drain();
        fs::remove_all(RawDevelopPresets::folder());
        // The scope test stores this preference; left behind, it would decide which scope the next
        // test's window starts with.
        platform::UserDefaults::standard().remove("RawScopeBackend");
        EditorWindowMenus::beep() = [] { QApplication::beep(); };
    }
    static void settle() {
        // An empty sync block returns once its turn on the queue has come, so earlier work on a
        // serial queue is done by then. Draining the main queue or handling events can queue
        // further work, which is why the sequence is repeated. Three rounds is a fixed bound, not
        // a proof that everything is idle; for work on other queues use waitFor().
        for (int i = 0; i < 3; ++i) {
            rawEditXMPQueue(RawEngine::own)->sync([] {});
            platform::MainQueue::drain();
            QApplication::processEvents();
            RawEditHistory::queue()->sync([] {});
        }
    }
    // Work handed to a global queue comes back through the main queue.
    static bool waitFor(const std::function<bool()>& done) {
        // The condition runs on the calling thread after a settle(), so it may read widgets and
        // the view. A timeout gives false rather than a test failure, so callers wrap the call in
        // ASSERT_TRUE. The steady clock keeps the 30 seconds unaffected by changes to the system
        // time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            settle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Dereferenced unchecked, as in ofx() below: usable only once the menus are installed and the
    // controller is open.
    EditorWindowMenus& menus() const { return *EditorWindowMenus::of(*controller); }
    EditorOFXPanelLink& ofx() const { return *EditorOFXPanelLink::of(*controller); }
    // Flattens the top level of a menu into comparable text: a separator becomes "-" and a checked
    // row gets " ✓" appended. A plug-in menu with nothing chosen reads "None ✓", "-", "Film A",
    // "Film B". Submenus are not entered.
    static QStringList titles(const QMenu& menu) {
        QStringList out;
        for (const QAction* a : menu.actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isChecked() ? QStringLiteral(" ✓") : QString()));
        return out;
    }
};

// LUT, preset and history names show as typed, in rows and in submenus: Qt would read a
// single "&" as a shortcut marker and drop it.
TEST(EditorPopupMenu, ShowsNamesWithAmpersandsAsTyped) {
    test::uiTestApplication();
    std::vector<EditorMenuItem> items;
    for (const char* name : {"Black & White", "R&D", "&"}) {
        EditorMenuItem row;
        row.title = name;
        row.action = EditorMenuItem::Action::lutPicked;
        items.push_back(row);
    }
    EditorMenuItem folder;
    folder.title = "Tom & Jerry";
    folder.submenu = {items.front()};
    items.push_back(folder);
    QWidget parent;
    auto* popup = new EditorPopupMenu(items, &parent);
    QStringList shown;
    // With no icon text set, Qt derives it from the action's text by removing shortcut markers. A
    // title escaped as "R&&D" therefore comes back as "R&D", whereas an unescaped "R&D" would come
    // back as "RD" and fail the comparison.
    for (const QAction* action : popup->menu()->actions()) shown << action->iconText();
    EXPECT_EQ(shown, (QStringList{"Black & White", "R&D", "&", "Tom & Jerry"}));
    // The lookup takes the name as typed, not the escaped form, so callers never double the
    // ampersand themselves.
    EXPECT_EQ(popup->actionTitled(QStringLiteral("R&D")), popup->menu()->actions().at(1));
}

TEST_F(EditorWindowMenusTest, TheLUTMenuPreviewsRestoresAndAPickPersists) {
    test::TempDir luts;
    // A cube of size 2 needs 2 × 2 × 2 = 8 rows, with red changing fastest. Each row repeats its
    // own grid position, so the table is an identity.
    test::writeFile(luts / "Teal.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    view->setLUTPath((luts / "Teal.cube").string(), "Teal", (luts / "Teal.cube").string());
    controller->persist();
    settle();
    // Baseline for the preview checks. It is read after persist() and settle(), so the write has
    // landed before the contents are compared.
    const std::string withTeal = test::readFile(sidecar);
    ASSERT_NE(withTeal.find("Teal"), std::string::npos);

    ASSERT_TRUE(view->onChooseLUT);
    view->onChooseLUT();
    EditorPopupMenu* menu = menus().openMenu();
    ASSERT_TRUE(menu);
    const QStringList rows = titles(*menu->menu());
    EXPECT_EQ(rows.first(), "None");
    EXPECT_TRUE(rows.contains("Choose file…"));
    EXPECT_EQ(rows.last(), "Remove LUT");

    // Highlighting alone applies the row to the view, here clearing the path; closing without a
    // pick brings back the earlier LUT.
    menu->highlight(menu->actionTitled("None"));
    EXPECT_FALSE(view->lutPath());
    menu->close();
    EXPECT_EQ(view->lutName(), "Teal");
    // Without this wait a stray write could still be queued, and the comparison would pass only
    // because it was made too early.
    settle();
    EXPECT_EQ(test::readFile(sidecar), withTeal);  // a preview writes nothing

    // A LUT whose header declares its own domain shows it while highlighted, and still
    // writes nothing: the domain chosen by hand and the switched-off toggle come back.
    test::writeFile(LUTLibrary::shared().libraryFolder() / "Aces Look.cube",
                    "# Input: ACEScct\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    // Both values differ from what the highlighted table produces, domain 3 and enabled. That
    // makes a missing preview and a missing restore each show up as a wrong value.
    view->setLUTDomain(1);
    view->setLUTEnabled(false);
    controller->persist();
    settle();
    const std::string handChosen = test::readFile(sidecar);
    view->onChooseLUT();
    menu = menus().openMenu();
    ASSERT_TRUE(menu);
    menu->highlight(menu->actionTitled("Aces Look"));
    settle();
    EXPECT_EQ(view->lutName(), "Aces Look");
    EXPECT_EQ(view->lutDomain(), 3);
    EXPECT_TRUE(view->lutEnabled());
    EXPECT_EQ(test::readFile(sidecar), handChosen);
    menu->close();
    settle();
    EXPECT_EQ(view->lutName(), "Teal");
    EXPECT_EQ(view->lutDomain(), 1);
    EXPECT_FALSE(view->lutEnabled());
    EXPECT_EQ(test::readFile(sidecar), handChosen);
    // Only the toggle is put back. The domain stays at 1, and the check after "Choose file…"
    // relies on that surviving both the removal and the new file.
    view->setLUTEnabled(true);

    view->onChooseLUT();
    menu = menus().openMenu();
    ASSERT_TRUE(menu);
    // A pick commits and saves by itself: no persist() call is needed before the sidecar is read.
    menu->pick(menu->actionTitled("Remove LUT"));
    settle();
    EXPECT_FALSE(view->lutPath());
    EXPECT_EQ(test::readFile(sidecar).find("Teal"), std::string::npos);

    // "Choose file…" sets a file from anywhere and writes the sidecar.
    LUTFileChooser::presenter() = [&](QWidget* window, LUTFileChooser::Completion done) {
        EXPECT_EQ(window, controller->window());
        // Completes inside the presenter call, so the choice arrives without a real dialog or a
        // further event.
        done(luts / "Teal.cube");
    };
    view->onChooseLUT();
    menus().openMenu()->pick(menus().openMenu()->actionTitled("Choose file…"));
    settle();
    EXPECT_EQ(view->lutName(), "Teal");
    EXPECT_NE(test::readFile(sidecar).find("Teal"), std::string::npos);
    // A table without a declaration keeps the domain chosen by hand.
    EXPECT_EQ(view->lutDomain(), 1);

    // Picking the declaring LUT makes its domain part of the settings.
    view->onChooseLUT();
    menus().openMenu()->pick(menus().openMenu()->actionTitled("Aces Look"));
    settle();
    EXPECT_EQ(view->lutDomain(), 3);
    EXPECT_NE(test::readFile(sidecar).find("Aces Look"), std::string::npos);
    EXPECT_NE(test::readFile(sidecar).find("PBLUTDomain=\"3\""), std::string::npos);
}

TEST_F(EditorWindowMenusTest, ThePresetsMenuPreviewsRestoresAndAppliesWithItsLogLine) {
    RawDevelopClipboard::Payload warm;
    // Index 1 is the value stored as crs:Temperature, as the sidecar check further down shows with
    // 40.
    warm.values[1] = 40;
    ASSERT_TRUE(RawDevelopPresets::save("Warm", warm));
    ASSERT_TRUE(RawDevelopPresets::save("Cold", RawDevelopClipboard::Payload{}));

    view->onChoosePreset();
    EditorPopupMenu* menu = menus().openMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(titles(*menu->menu()).contains("Save preset…"));
    EXPECT_TRUE(titles(*menu->menu()).contains("Manage"));

    menu->highlight(menu->actionTitled("Warm"));
    EXPECT_FLOAT_EQ(view->adjustmentValues()[1], 40);
    // A row that is no preset also ends the preview: the value goes from 40 back to 0 while the
    // menu is still open.
    menu->highlight(menu->actionTitled("Save preset…"));
    EXPECT_FLOAT_EQ(view->adjustmentValues()[1], 0);
    menu->highlight(menu->actionTitled("Warm"));
    // Closes while a preview is active, a separate restore path from moving to another row.
    menu->close();
    EXPECT_FLOAT_EQ(view->adjustmentValues()[1], 0);
    settle();
    EXPECT_FALSE(fs::exists(sidecar));

    view->onChoosePreset();
    menu = menus().openMenu();
    // The highlight comes first, so the pick has to commit a preset that is already being
    // previewed. settle() runs inside the capture so that lines logged by queued work are
    // collected as well.
    const auto log = test::bufferedLogLines([&] {
        menu->highlight(menu->actionTitled("Warm"));
        menu->pick(menu->actionTitled("Warm"));
        settle();
    });
    EXPECT_FLOAT_EQ(view->adjustmentValues()[1], 40);
    EXPECT_EQ(view->appliedPresetName(), "Warm");
    EXPECT_TRUE(logged(log, "🎛️ preset applied: \u201CWarm\u201D → sample1.dng"));
    EXPECT_NE(test::readFile(sidecar).find("crs:Temperature=\"40\""), std::string::npos);

    // The applied preset is marked next time.
    view->onChoosePreset();
    EXPECT_TRUE(titles(*menus().openMenu()->menu()).contains("Warm ✓"));
    menus().openMenu()->close();
}

TEST_F(EditorWindowMenusTest, TheSavePresetSheetOffersANameAndStoresAfterTheSnapshot) {
    std::vector<std::string> suggested;
    // The presenter reads this variable by reference, so later assignments change the reply
    // without installing it again. The surrounding spaces and newline are trimmed: the stored name
    // is "Portrait".
    std::optional<std::string> answer = "  Portrait \n";
    PresetNameSheet::presenter() = [&](QWidget*, const PresetNameSheet& sheet, PresetNameSheet::Completion done) {
        EXPECT_EQ(sheet.message, "Save preset");
        suggested.push_back(sheet.suggestedName);
        done(answer);
    };
    menus().presetSavePicked();
    settle();
    // With no preset applied, the suggestion is the image name without its extension. Once
    // "Portrait" has been saved and applied, that name is suggested instead.
    ASSERT_EQ(suggested, (std::vector<std::string>{"sample1"}));
    EXPECT_EQ(view->appliedPresetName(), "Portrait");
    ASSERT_EQ(RawDevelopPresets::list().size(), 1u);
    EXPECT_EQ(RawDevelopPresets::list()[0].name, "Portrait");

    answer = "   ";
    menus().presetSavePicked();
    settle();
    EXPECT_EQ(suggested.back(), "Portrait");
    // Blank text trims to nothing and is refused with a beep, while cancelling is silent. Neither
    // stores a preset, so the later checks still expect one preset and one beep.
    EXPECT_EQ(beeps, 1);
    answer = std::nullopt;  // "Cancel"
    menus().presetSavePicked();
    settle();
    EXPECT_EQ(RawDevelopPresets::list().size(), 1u);
    EXPECT_EQ(beeps, 1);
}

TEST_F(EditorWindowMenusTest, PickingThePluginOpensItsPanelAndReusesIt) {
    ListingEngine engine;
    engine.plugins = {Value(ValueMap{{"identifier", Value("org.test.A")}, {"label", Value("Film A")}}),
                      Value(ValueMap{{"identifier", Value("org.test.B")}, {"label", Value("Film B")}})};
    engine.discovered = {"org.test.A", "org.test.B"};
    engine.host.descriptions = {test::FakeFilmEngineHost::param("grain", "double", {Value(0.0)},
                                                                {{"min", Value(0.0)}, {"max", Value(1.0)}})};
    // The hook refers to the local engine, so the real one must be put back before this test
    // returns.
    EditorOFXPanelLink::engine() = [&]() -> PBFilmEngineBackend& { return engine; };

    view->onChooseOFX();
    // The plug-in list is fetched asynchronously, so the menu is not there when the callback
    // returns. The later steps call presentOFXMenu() with a list in hand and can use the menu at
    // once.
    ASSERT_TRUE(waitFor([&] { return ofx().openMenu() != nullptr; }));
    EditorPopupMenu* menu = ofx().openMenu();
    EXPECT_EQ(titles(*menu->menu()), (QStringList{"None ✓", "-", "Film A", "Film B"}));

    menu->pick(menu->actionTitled("Film A"));
    OFXParamsPanelController* first = ofx().panel();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pluginIdentifier(), "org.test.A");
    EXPECT_EQ(controller->editView().ofxPluginIdentifier(), "org.test.A");

    // The panel's settled value reaches the sidecar; picking the same plug-in keeps it.
    first->model().onChanged(ValueMap{{"grain", Value(ValueArray{Value(0.5)})}}, true);
    settle();
    EXPECT_NE(test::readFile(sidecar).find("org.test.A"), std::string::npos);
    ofx().presentOFXMenu(engine.plugins);
    ofx().openMenu()->pick(ofx().openMenu()->actionTitled("Film A"));
    // The same pointer means the panel was kept rather than rebuilt, and the stored grain value
    // must survive the second pick too.
    EXPECT_EQ(ofx().panel(), first);
    ASSERT_TRUE(controller->editView().ofxParams());
    EXPECT_EQ(controller->editView().ofxParams()->count("grain"), 1u);

    ofx().presentOFXMenu(engine.plugins);
    ofx().openMenu()->pick(ofx().openMenu()->actionTitled("Film B"));
    ASSERT_TRUE(ofx().panel());
    EXPECT_EQ(ofx().panel()->pluginIdentifier(), "org.test.B");
    EXPECT_FALSE(controller->editView().ofxParams());  // a new plug-in starts from its defaults

    // A preset naming another plug-in closes the panel; the value the panel was still
    // dragging stays with its own plug-in.
    ofx().panel()->model().sliderChanged("grain", 0, 0.7, false);
    // The slider call above passes false, so 0.7 for Film B is still an unfinished drag when the
    // payload is applied. The payload names Film A with 0.2; finding 0.7 afterwards would mean the
    // closing panel had written its pending value over the new plug-in's settings.
    auto payload = controller->currentPayload();
    payload.ofxPlugin = "org.test.A";
    payload.ofxParams = "grain=0.2";
    controller->applyPayload(payload);
    EXPECT_FALSE(ofx().panel());
    ASSERT_TRUE(controller->editView().ofxParams());
    EXPECT_EQ(controller->editView().ofxParams()->at("grain"), std::vector<OFXParamValue>{0.2});

    ofx().presentOFXMenu(engine.plugins);
    ofx().openMenu()->pick(ofx().openMenu()->actionTitled("None"));
    EXPECT_FALSE(controller->editView().ofxPluginIdentifier());
    EXPECT_FALSE(ofx().panel());
    EditorOFXPanelLink::engine() = []() -> PBFilmEngineBackend& { return PBFilmEngineBridge::engine(); };
}

TEST_F(EditorWindowMenusTest, APluginThatIsNotInstalledIsScannedForOnce) {
    ListingEngine engine;  // nothing installed
    EditorOFXPanelLink::engine() = [&]() -> PBFilmEngineBackend& { return engine; };
    controller->editView().setOFXPlugin("org.elsewhere.Film", std::nullopt);
    std::vector<std::string> log;
    log = test::bufferedLogLines([&] {
        view->onOpenOFXParams();
        // An ASSERT inside the lambda leaves only the lambda, so the checks after the capture
        // still run. The 20 extra rounds give a repeated listing time to happen; without them a
        // count of 1 would prove little.
        ASSERT_TRUE(waitFor([&] { return engine.listings == 1; }));
        for (int i = 0; i < 20; ++i) settle();
    });
    EXPECT_EQ(engine.listings, 1);
    EXPECT_FALSE(ofx().panel());
    EXPECT_TRUE(logged(log, "⚠️ OpenFX plug-in not installed: org.elsewhere.Film"));
    EditorOFXPanelLink::engine() = []() -> PBFilmEngineBackend& { return PBFilmEngineBridge::engine(); };
}

TEST_F(EditorWindowMenusTest, TheScopeFollowsThePreference) {
    EditorScopeLink* scope = EditorScopeLink::of(*controller);
    ASSERT_TRUE(scope);
    ASSERT_TRUE(scope->scopeView());  // no preference: the NanoVG scope
    EXPECT_EQ(scope->scopeBackend(), PBScopeBackend::nanoVG);
    EXPECT_EQ(scope->scopeWidget()->parentWidget(), view);
    EXPECT_TRUE(view->scopeSlotEnabled());

    auto& defaults = platform::UserDefaults::standard();
    defaults.set("RawScopeBackend", Value("wgpu"));
    // A changed preference takes effect when the controller is told to look again, not when it is
    // stored.
    controller->colorDepthConditionsChanged();
    QWidget* wgpu = scope->scopeWidget();
    ASSERT_TRUE(wgpu);
    EXPECT_EQ(scope->scopeBackend(), PBScopeBackend::wgpu);
    // scopeBackend() reports the backend asked for, while backendName() belongs to the view that
    // draws. Here the wgpu request yields a view with the same name as a NanoVG one, and the
    // request is still remembered.
    EXPECT_EQ(scope->scopeView()->backendName(), PBMakeScopeRendererView(PBScopeBackend::nanoVG, {})->backendName());
    // With the preference unchanged, the call must leave the existing widget in place instead of
    // building a new one.
    controller->colorDepthConditionsChanged();
    EXPECT_EQ(scope->scopeWidget(), wgpu);

    defaults.set("RawScopeBackend", Value("off"));
    controller->colorDepthConditionsChanged();
    EXPECT_FALSE(scope->scopeView());
    EXPECT_FALSE(view->scopeSlotEnabled());
    ASSERT_TRUE(view->onScopeHistogram);
    // The callback stays set while the scope is off, so it has to accept a null histogram with no
    // view behind it.
    view->onScopeHistogram(nullptr, 0);  // nothing to feed

    defaults.set("RawScopeBackend", Value("nanovg"));
    controller->colorDepthConditionsChanged();
    ASSERT_TRUE(scope->scopeView());
    EXPECT_TRUE(view->scopeSlotEnabled());
    controller->window()->resize(1400, 900);
    settle();
    // Read after the resize has settled, since the slot follows the window layout. It is
    // fractional and the widget is not: each number is rounded on its own, so 10.5 becomes 11. A
    // slot under 16 in either direction hides the widget, so 200 × 15 would be hidden although it
    // is wide enough.
    const platform::Rect slot = view->scopeFrame();
    EXPECT_EQ(scope->scopeWidget()->geometry(),
              QRect(std::lround(slot.minX()), std::lround(slot.minY()), std::lround(slot.width), std::lround(slot.height)));
    EXPECT_EQ(scope->scopeWidget()->isHidden(), slot.width < 16 || slot.height < 16);
}

TEST_F(EditorWindowMenusTest, SaveAliasCancelAndDroppedSidecars) {
    auto payload = controller->currentPayload();
    payload.values[1] = 12;
    controller->applyPayload(payload);
    view->onSaveAlias();
    payload.values[1] = 30;  // a change right after Save Alias does not reach the alias
    controller->applyPayload(payload);
    // The alias is written in the background, so its sidecar is awaited rather than checked at
    // once. Finding 12 rather than 30 shows that the settings were captured at the moment of the
    // call.
    ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "sample1 copy.xmp"); }));
    EXPECT_NE(test::readFile(dir / "sample1 copy.xmp").find("crs:Temperature=\"12\""), std::string::npos);
    // exists() follows links and is false for one whose target is missing, so is_symlink() is
    // asked separately; a real file also passes.
    EXPECT_TRUE(fs::is_symlink(dir / "sample1 copy.dng") || fs::exists(dir / "sample1 copy.dng"));

    const fs::path dropped = dir / "look.xmp";
    test::writeFile(dropped, R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/" crs:Temperature="25"/>
</rdf:RDF></x:xmpmeta>)");
    view->onXMPFileDropped(dropped);
    settle();
    // 25 differs from the earlier 12 and 30, so it can only have come from the dropped file.
    EXPECT_FLOAT_EQ(view->adjustmentValues()[1], 25);
    EXPECT_NE(test::readFile(sidecar).find("crs:Temperature=\"25\""), std::string::npos);

    // Cancel puts the opening settings back, persists them and closes the window.
    view->onCancel();
    settle();
    EXPECT_TRUE(controller->closed());
    EXPECT_EQ(test::readFile(sidecar).find("crs:Temperature=\"25\""), std::string::npos);
    EXPECT_EQ(beeps, 0);
}

// Under a real display: VANTREL_EDITOR_MENU_SCREENSHOT=<png> writes the screen with the
// window's presets menu open.
TEST_F(EditorWindowMenusTest, ScreenshotOfAnOpenMenu) {
    // Cannot be null here, because SetUp skips this test when the variable is unset.
    const char* out = std::getenv("VANTREL_EDITOR_MENU_SCREENSHOT");
    ASSERT_TRUE(RawDevelopPresets::save("Warm", RawDevelopClipboard::Payload{}));
    ASSERT_TRUE(RawDevelopPresets::save("Portrait", RawDevelopClipboard::Payload{}));
    view->setAppliedPresetName("Portrait");
    QWidget* window = controller->window();
    window->setGeometry(0, 0, 1400, 900);
    window->show();
    // At least 40 × 50 ms = 2 seconds, with events handled in between, for the window to appear
    // and paint on a real display.
    for (int i = 0; i < 40; ++i) {
        settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    QCursor::setPos(window->mapToGlobal(QPoint(1200, 200)));
    const char* which = std::getenv("VANTREL_EDITOR_MENU");
    // Only the exact value "lut" selects the LUT menu; an unset variable or other text gives the
    // presets menu.
    if (which && std::string(which) == "lut") view->onChooseLUT();
    else view->onChoosePreset();
    for (int i = 0; i < 20; ++i) {
        settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Window id 0 grabs the whole screen. A popup is a top-level window of its own, so grabbing
    // the editor window alone could miss it.
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(out));
    // The popup may already have closed, hence the null check; otherwise it is hidden before
    // TearDown closes the window beneath it.
    if (EditorPopupMenu* menu = menus().openMenu()) menu->menu()->hide();
}

}  // namespace
}  // namespace vt
