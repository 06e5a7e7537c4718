// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/AppleRawEditWindowController.h"
#include "Editor/UI/RawEditWindowController.h"

#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "Decoder/VectorDocumentRenderer.h"
#include "Editor/Session/RawEngine.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Drives real editor windows of both engines on a temporary copy of a DNG and checks what opening,
// editing, cropping, undoing and closing leave behind. A test opens a window through its
// controller class, finds it in that class's registry, changes it through the edit view or the
// curve widget, and then reads the sidecar or the history folder. Those files are written on
// background queues, so settle() has to run before a test looks at them. Tests that need the
// decoded picture also wait with waitForFullImage().
class EditorWindowTest : public testing::Test {
protected:
    // Has to stay above image, whose initialiser uses it: members are initialised in the order of
    // their declaration.
    test::TempDir dir;
    fs::path image = dir / "sample1.dng";
    int opened = 0, closedCount = 0;
    // Members are destroyed in reverse order, so the observations go before the counters their
    // callbacks write to.
    platform::ScopedObservation openObservation, closeObservation;
    std::vector<std::string> refusals;

    void SetUp() override {
        test::uiTestApplication();
        const fs::path fixture = test::fixturesDir() / "hdrmerge-0.5+git20200117" / "sample1.dng";
        // GTEST_SKIP leaves SetUp at once, so nothing below is installed and the test body does
        // not run. TearDown still does.
        if (!fs::exists(fixture)) GTEST_SKIP() << "fixture missing";
        fs::copy_file(fixture, image);
        auto& center = platform::NotificationCenter::defaultCenter();
        openObservation = {center, center.addObserver("RawEditorOpened", nullptr, [this](const auto&) { ++opened; })};
        closeObservation = {center, center.addObserver("RawEditorClosed", nullptr, [this](const auto&) { ++closedCount; })};
        EditorWindowController::refusalPresenter() = [this](const EditorOpenRefusal& r) { refusals.push_back(r.message); };
    }
    // Closing comes first and is settled, so that work started by a close ends while the temporary
    // folder still exists. Emptying both registries then lets the next test start without open
    // windows.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "RawEditWindow") w->close();
        settle();
        RawEditWindowController::openWindowsByPath().clear();
        AppleRawEditWindowController::openWindowsByPath().clear();
        platform::MainQueue::drain();
    }
    // The empty sync blocks wait for what the sidecar and history queues already hold; drain and
    // processEvents run what was handed to the main thread. Work done on one side can queue more
    // on the other, hence three passes instead of one.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            rawEditXMPQueue(RawEngine::own)->sync([] {});
            rawEditXMPQueue(RawEngine::apple)->sync([] {});
            platform::MainQueue::drain();
            QApplication::processEvents();
            RawEditHistory::queue()->sync([] {});
        }
    }
    // The decode runs on the view's own queue; wait for its full-resolution image.
    static bool waitForFullImage(PBSkiaRawEditView* view) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            // This loop occupies the main thread, so it has to deliver main queue blocks and Qt
            // events itself, or the decoded image would not reach the view. After 120 seconds it
            // gives up and returns false instead of hanging.
            platform::MainQueue::drain();
            QApplication::processEvents();
            if (view->workingImages().haveFullRes) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Null when no window is registered for the image, so callers assert on the result before
    // using it.
    std::shared_ptr<RawEditWindowController> ownWindow() const {
        return RawEditWindowController::openWindowsByPath().find(image);
    }
};

TEST_F(EditorWindowTest, OneWindowPerImageAndEngine) {
    RawEditWindowController::open(image);
    // The same file spelled differently. There is no folder x, so the path has to be reduced as
    // text to match the first one; the second open then adds neither a window nor a notification.
    RawEditWindowController::open(dir.path() / "." / "x" / ".." / "sample1.dng");
    EXPECT_EQ(RawEditWindowController::openWindowsByPath().size(), 1u);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(isImageOpenInRawEditor(image));
    const auto own = ownWindow();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->window()->windowTitle(), "sample1.dng");
    EXPECT_TRUE(own->window()->isVisible());

    AppleRawEditWindowController::open(image);
    const auto apple = AppleRawEditWindowController::openWindowsByPath().find(image);
    ASSERT_TRUE(apple);
    EXPECT_EQ(apple->window()->windowTitle(), "sample1.dng \u2014 LibRaw");
    // The engines keep separate registries, so the same image gets a second window, which posts
    // its own notification.
    EXPECT_EQ(opened, 2);

    own->window()->close();
    settle();
    EXPECT_EQ(closedCount, 1);
    EXPECT_FALSE(RawEditWindowController::openWindowsByPath().find(image));
    // Closing one engine's window must leave the other engine's entry alone.
    EXPECT_EQ(AppleRawEditWindowController::openWindowsByPath().find(image), apple);
    RawEditWindowController::open(image);
    EXPECT_EQ(opened, 3);  // a new window after the close
}

TEST_F(EditorWindowTest, AnActiveWindowKeepsNoTimerRunning) {
    RawEditWindowController::open(image);
    const auto own = ownWindow();
    ASSERT_TRUE(own);
    // Sent straight to the window, so its activation handling runs whether or not the window
    // system grants it focus.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(own->window(), &activate);
    // The colour depth follows screen, preference and activation changes; nothing re-reads it.
    std::vector<QTimer*> running;
    // Single-shot timers end by themselves and are left out; a repeating one would go on waking
    // the process while the window is open.
    for (QTimer* timer : own->findChildren<QTimer*>())
        if (timer->isActive() && !timer->isSingleShot()) running.push_back(timer);
    EXPECT_TRUE(running.empty());
}

TEST_F(EditorWindowTest, VectorDocumentsOpenNothing) {
    std::vector<std::string> alerts;
    VectorDocumentRenderer::setAlertPresenter([&](const std::string& message, const std::string&) { alerts.push_back(message); });
    const fs::path pdf = dir / "poster.pdf";
    test::writeFile(pdf, "%PDF-1.4");
    RawEditWindowController::open(pdf);
    AppleRawEditWindowController::open(pdf);
    // One alert from each engine's open, in the order of the calls.
    EXPECT_EQ(alerts, (std::vector<std::string>{"poster.pdf is a vector document", "poster.pdf is a vector document"}));
    EXPECT_EQ(opened, 0);
}

TEST_F(EditorWindowTest, ACommittedChangeReachesTheSidecarAndClosingRecordsHistory) {
    RawEditWindowController::open(image);
    const auto controller = ownWindow();
    ASSERT_TRUE(controller);
    PBSkiaRawEditView* view = controller->skiaEditView();
    ASSERT_TRUE(waitForFullImage(view));

    // Index 0 ends up as the exposure, written with two decimals (0.5 gives 0.50), and index 1 as
    // the temperature, written as a whole number (12.5 gives 13).
    const std::vector<float> values = {0.5f, 12.5f, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0};
    view->setAdjustmentValues(std::span<const float>(values));
    view->setCrop(0.1f, 0.05f, 0.9f, 0.95f);
    view->onAdjustmentsChanged();  // what a released slider reports
    settle();
    const std::string text = test::readFile(dir / "sample1.xmp");
    EXPECT_NE(text.find("crs:Exposure2012=\"0.50\""), std::string::npos) << text;
    EXPECT_NE(text.find("crs:Temperature=\"13\""), std::string::npos);
    EXPECT_NE(text.find("crs:CropLeft=\"0.100000\""), std::string::npos);

    // Runs only when the variable is set. The loop pumps events for about a second, 20 times 50
    // ms, so that the resized window can redraw before it is grabbed.
    if (const char* out = std::getenv("VANTREL_EDITOR_SCREENSHOT")) {
        QWidget* window = controller->window();
        window->resize(1400, 900);
        for (int i = 0; i < 20; ++i) {
            platform::MainQueue::drain();
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        QScreen* screen = window->screen();
        screen->grabWindow(window->winId()).save(QString::fromLocal8Bit(out));
    }

    controller->window()->close();
    settle();
    const fs::path folder = RawEditHistory::folder(image);
    int json = 0, png = 0;
    // The iterator throws when the folder does not exist, so a close that recorded nothing fails
    // the test here already.
    for (const auto& e : fs::directory_iterator(folder)) {
        json += e.path().extension() == ".json";
        png += e.path().extension() == ".png";
    }
    // One closed session with changes leaves one version, made up of a JSON file and a PNG.
    EXPECT_EQ(json, 1);
    EXPECT_EQ(png, 1);
    EXPECT_FALSE(isImageOpenInRawEditor(image));
}

// Opening reads the profile folders and the sidecar, both off the main thread, and shows the
// sidecar's settings once they arrive.
TEST_F(EditorWindowTest, OpeningReadsProfilesAndSidecarOffTheMainThread) {
    test::writeFile(dir / "sample1.xmp", R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/" crs:Temperature="30"/>
</rdf:RDF></x:xmpmeta>)");
    // Drops any cached state for this path, so that opening has to read the file just written.
    XMPSidecarManager::invalidate(image);
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> reads;
    RawEditSession::readHookForTesting() = [&](std::string_view what) {
        // The reads happen on background threads, so the list needs a lock. The flag stored with
        // each name tells whether that read ran on the main thread.
        std::lock_guard lock(mutex);
        reads.emplace_back(what, platform::MainQueue::isMainThread());
    };
    RawEditWindowController::open(image);
    // Not settle(): waiting on the sidecar queue from here would run its reads on this thread.
    platform::MainQueue::drain();
    // Removed before the list is used without the lock, and before the locals the hook refers to
    // go out of scope.
    RawEditSession::readHookForTesting() = nullptr;
    // The two reads may finish in either order; sorting makes the comparison independent of that.
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, (std::vector<std::pair<std::string, bool>>{{"profiles", false}, {"sidecar", false}}));
    const auto controller = ownWindow();
    ASSERT_TRUE(controller);
    EXPECT_FALSE(controller->session().isLoading());
    EXPECT_FLOAT_EQ(controller->skiaEditView()->adjustmentValues()[1], 30);
    EXPECT_EQ(controller->skiaEditView()->profileDisplayNameAt(0), "sRGB (default)");
}

TEST_F(EditorWindowTest, ClosingAnUnchangedWindowWritesNothing) {
    RawEditWindowController::open(image);
    const auto controller = ownWindow();
    ASSERT_TRUE(controller);
    controller->window()->close();
    // Without this wait, a write still sitting in a queue would be missed and the checks below
    // would pass too early.
    settle();
    EXPECT_FALSE(fs::exists(dir / "sample1.xmp"));
    // An empty history folder is accepted; only something inside it fails the test.
    EXPECT_FALSE(fs::exists(RawEditHistory::folder(image)) && !fs::is_empty(RawEditHistory::folder(image)));
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// A parameter panel that still holds a value when its window closes delivers it before the
// close persists and checks the history, so the version includes it.
TEST_F(EditorWindowTest, LateCommitsAtCloseReachTheSidecarAndTheHistory) {
    RawEditWindowController::open(image);
    const auto controller = ownWindow();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(waitForFullImage(controller->skiaEditView()));
    int delivered = 0;
    // The extensions object is shared between windows, so the installed hook is kept here and put
    // back after the close.
    const auto installed = EditorWindowExtensions::shared().closeOFXParamsPanel;
    // Changes the payload, applies it and persists it from within the close, as a panel with a
    // pending value does.
    EditorWindowExtensions::shared().closeOFXParamsPanel = [&](EditorWindowController& c) {
        ++delivered;
        auto payload = c.currentPayload();
        payload.values[5] = -40;  // Saturation only goes down
        c.applyPayload(payload);
        c.persist();
    };
    controller->window()->close();
    // Put back before settle(), so the count of 1 checked below also shows that the hook ran
    // inside close() and not later from a queue.
    EditorWindowExtensions::shared().closeOFXParamsPanel = installed;
    settle();
    EXPECT_EQ(delivered, 1);
    const std::string text = test::readFile(dir / "sample1.xmp");
    EXPECT_NE(text.find("crs:Saturation=\"-40\""), std::string::npos) << text;
    int versions = 0;
    for (const auto& e : fs::directory_iterator(RawEditHistory::folder(image))) versions += e.path().extension() == ".json";
    // The late value belongs to the version made by this close; it must not add a second one.
    EXPECT_EQ(versions, 1);
}

}  // namespace
}  // namespace vt

#include "Metadata/DevelopXMP/DevelopXMPStrings.h"
#include "SkiaRaw/UI/PBAppleRawEditView.h"
#include "SkiaRaw/UI/PBCurveNanoVGView.h"

namespace vt {
namespace {

// Returns the curve as a flat list of x and y values. The buffer has room for 16 points, and only
// the n points reported are kept, so a curve of 3 points gives 6 floats.
std::vector<float> widgetPoints(const PBCurveNanoVGView& widget) {
    std::array<float, 32> xy{};
    const int n = widget.getCurvePoints(xy.data(), 16);
    return {xy.begin(), xy.begin() + 2 * n};
}

TEST_F(EditorWindowTest, TheCurveWidgetSitsOverTheCurveAreaAndFollowsTheSettings) {
    RawEditWindowController::open(image);
    const auto controller = ownWindow();
    ASSERT_TRUE(controller);
    controller->window()->resize(1400, 900);
    // Lets the resize reach the layout before the curve's frame is read.
    settle();
    PBSkiaRawEditView* view = controller->skiaEditView();
    PBCurveNanoVGView* widget = controller->curveView();
    ASSERT_TRUE(widget);
    ASSERT_EQ(widget->parentWidget(), controller->curveClipView());
    EXPECT_EQ(controller->curveClipView()->parentWidget(), view);
    const platform::Rect area = view->curveFrame();
    ASSERT_GE(area.height, 16);
    EXPECT_TRUE(controller->curveClipView()->isVisible());
    // The frame has fractional sides while a widget has whole pixels, so the expected size is
    // rounded to the nearest pixel.
    EXPECT_EQ(widget->size(), QSize(static_cast<int>(std::lround(area.width)), static_cast<int>(std::lround(area.height))));
    EXPECT_EQ(widgetPoints(*widget), (std::vector<float>{0, 0, 0.5f, 0.5f, 1, 1}));

    // A committed change in the view (an undo, say) is copied into the widget.
    const std::vector<float> lifted = {0, 0, 0.3f, 0.45f, 0.7f, 0.8f, 1, 1};
    view->setToneCurvePoints(lifted.data(), 4);
    view->onAdjustmentsChanged();
    EXPECT_EQ(widgetPoints(*widget), lifted);

    // A record without a usable curve sets the identity curve in both.
    auto payload = controller->currentPayload();
    // Neither can be used: the first has no points, and the second has three floats, which is a
    // point and a half.
    for (const std::vector<float>& curve : {std::vector<float>{}, std::vector<float>{0.2f, 0.4f, 0.6f}}) {
        // Both holders get the lifted curve again in each round, so the identity found below can
        // only come from applyPayload and not from the round before.
        view->setToneCurvePoints(lifted.data(), 4);
        widget->setCurvePoints(lifted.data(), 4);
        payload.toneCurve = curve;
        controller->applyPayload(payload);
        EXPECT_EQ(widgetPoints(*widget), (std::vector<float>{0, 0, 0.5f, 0.5f, 1, 1}));
        EXPECT_EQ(controller->currentPayload().toneCurve, (std::vector<float>{0, 0, 0.5f, 0.5f, 1, 1}));
    }
}

TEST_F(EditorWindowTest, ACurveDragWritesTheSidecarOnlyOnRelease) {
    RawEditWindowController::open(image);
    const auto controller = ownWindow();
    ASSERT_TRUE(controller);
    PBCurveNanoVGView* widget = controller->curveView();
    ASSERT_TRUE(widget && widget->onChanged);

    const std::vector<float> dragging = {0, 0, 0.25f, 0.3f, 1, 1};
    // The last argument is false while the drag goes on. The payload takes the new curve at once,
    // but nothing may be written yet.
    widget->onChanged(dragging.data(), 3, false);
    settle();
    EXPECT_EQ(controller->currentPayload().toneCurve, dragging);
    EXPECT_FALSE(fs::exists(dir / "sample1.xmp"));

    const std::vector<float> released = {0, 0, 0.25f, 0.4f, 1, 1};
    widget->onChanged(released.data(), 3, true);
    settle();
    const std::string text = test::readFile(dir / "sample1.xmp");
    // The released curve differs from the dragged one in its middle point, 0.4 instead of 0.3, so
    // finding its text shows that the final state was written.
    EXPECT_NE(text.find(toneCurveXMPString(released)), std::string::npos) << text;
}

TEST_F(EditorWindowTest, TheAppleWindowHostsThePlatformEngineView) {
    AppleRawEditWindowController::open(image);
    const auto apple = AppleRawEditWindowController::openWindowsByPath().find(image);
    ASSERT_TRUE(apple);
    // qobject_cast gives null for an object of another class, so this checks the type of the
    // hosted view and not just that there is one.
    EXPECT_TRUE(qobject_cast<PBAppleRawEditView*>(apple->editView().widget()));
    EXPECT_TRUE(apple->curveView());
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// The editor window gives its edit view the window's undo manager: a crop made with the
// mouse and Return is one step that Ctrl+Z takes back to the crop before it, and
// Ctrl+Shift+Z brings again; the sidecar follows.
TEST_F(EditorWindowTest, CtrlZInTheWindowPutsTheEarlierCropBack) {
    RawEditWindowController::open(image);
    const auto controller = ownWindow();
    ASSERT_TRUE(controller);
    PBSkiaRawEditView* view = controller->skiaEditView();
    ASSERT_TRUE(waitForFullImage(view));
    QWidget* window = controller->window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // The keys helper below sends to the focus widget, so the view needs the focus before the
    // first key.
    view->setFocus();
    settle();

    // The buttons down between events. Qt reports a press with its button already in this state
    // and a release with it already gone, while a move names no button of its own.
    Qt::MouseButtons held;
    auto mouse = [&](QEvent::Type type, QPointF at) {
        if (type == QEvent::MouseButtonPress) held |= Qt::LeftButton;
        if (type == QEvent::MouseButtonRelease) held &= ~Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent e(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, {});
        QApplication::sendEvent(view, &e);
    };
    // Keys go where the window sends them: to its focus widget.
    auto keys = [&](int key, Qt::KeyboardModifiers mods = {}) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, Qt::Key(key), mods);
    };
    // Crop mode, the left edge dragged right by a share of the frame's width, Return.
    auto cropLeftEdge = [&](double share) {
        // ASSERT macros need a function that returns void, which this lambda is. A failed one ends
        // the lambda, not the whole test.
        keys(Qt::Key_C);
        ASSERT_TRUE(view->cropMode());
        // The frame is drawn over the uncropped preview, which is derived again first.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Ends when the overlay is ready or after 60 seconds; the assertion below tells the two
        // apart.
        while (!view->cropOverlayReady() && std::chrono::steady_clock::now() < deadline) {
            settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(view->cropOverlayReady());
        // Read only now, because the frame's place in the view depends on the uncropped preview
        // that crop mode has just brought up.
        const PBRawRect r = view->cropRectInView(view->currentLayout());
        // Halfway down the edge, away from the corners, so the horizontal drag takes hold of the
        // left side alone.
        const QPointF edge(r.left, (r.top + r.bottom) / 2);
        mouse(QEvent::MouseButtonPress, edge);
        mouse(QEvent::MouseMove, edge + QPointF(r.width() * share, 0));
        mouse(QEvent::MouseButtonRelease, edge + QPointF(r.width() * share, 0));
        keys(Qt::Key_Return);
        ASSERT_FALSE(view->cropMode());
        settle();
    };

    // From a full frame, a quarter of the width puts the left edge near 0.25; the check below
    // leaves room for pixel rounding.
    cropLeftEdge(0.25);
    const NormalizedCrop first = view->crop();
    ASSERT_GT(first.left, 0.2f);
    // The share is taken of the current frame, now about 0.75 wide, so the edge moves by about
    // 0.375 to roughly 0.625, well over the 0.1 asked for below.
    cropLeftEdge(0.5);
    const NormalizedCrop second = view->crop();
    ASSERT_GT(second.left, first.left + 0.1f);

    // One undo has to stop at the first crop and not go back to the full frame, as it would if
    // both crops were a single step.
    keys(Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(view->crop(), first);
    char expected[64];
    // The exact edge depends on the size of the view, so the expected text is made from the crop
    // the view reported, with the six decimals the sidecar uses.
    std::snprintf(expected, sizeof expected, "crs:CropLeft=\"%.6f\"", first.left);
    EXPECT_NE(test::readFile(dir / "sample1.xmp").find(expected), std::string::npos) << expected;

    keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(view->crop(), second);
}

}  // namespace
}  // namespace vt
