// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaRaw/FakeRawDecodeBackend.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace vt {
namespace {

// A host whose film-engine render paints the frame pure red with a blue top left quarter
// (the frame comes bottom row first) and notes the frame sizes.
class RedFilmHost final : public PBCameraRawHost {
public:
    // True just for the two messages this host overrides, the render and the request to choose a
    // plug-in.
    bool answers(PBCameraRawHostMessage m) const override {
        return m == PBCameraRawHostMessage::renderOFXPlugin || m == PBCameraRawHostMessage::chooseOFX;
    }
    std::optional<std::string> editViewRenderOFXPlugin(PBSkiaRawEditView&, const std::string&, float* rgba, int w,
                                                       int h, const Value&) override {
        // The lock covers sizes because the render may run on another thread than the test that
        // calls bakes().
        std::lock_guard lock(mutex);
        sizes.emplace_back(w, h);
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                float* p = rgba + (std::size_t(row) * w + x) * 4;
                // Row 0 is the bottom one, so the upper half starts at h - h / 2. For 900 by 600
                // the blue part is rows 300 to 599 and columns 0 to 449.
                const bool topLeft = row >= h - h / 2 && x < w / 2;
                // The three colour floats are replaced, while the fourth float of the pixel keeps
                // what the buffer held.
                p[0] = topLeft ? 0 : 1;
                p[1] = 0;
                p[2] = topLeft ? 1 : 0;
            }
        return std::nullopt;
    }
    void editViewChooseOFX(PBSkiaRawEditView&) override { ++chooserRequests; }
    // Hands out a copy taken under the lock, so a test can compare sizes while another render adds
    // to the list.
    std::vector<std::pair<int, int>> bakes() {
        std::lock_guard lock(mutex);
        return sizes;
    }
    int chooserRequests = 0;

private:
    std::mutex mutex;
    std::vector<std::pair<int, int>> sizes;
};

struct FilmViewFixture : ::testing::Test {
    std::shared_ptr<test::FakeRawDecodeBackend> backend = std::make_shared<test::FakeRawDecodeBackend>();
    std::shared_ptr<RedFilmHost> host = std::make_shared<RedFilmHost>();
    std::unique_ptr<test::ManualClockScope> clock;
    std::unique_ptr<PBSkiaRawEditView> view;
    int commits = 0;

    void SetUp() override {
        test::uiTestApplication();
        platform::MainQueue::adoptCurrentThreadAsMain();
        // The manual clock is in place before the view exists and is removed after the view is
        // gone, so delays started by the view run on the time the test sets.
        clock = std::make_unique<test::ManualClockScope>();
        // Both photos decode to the same 900 by 600, so a difference after loading the second one
        // cannot come from its size.
        backend->files["/a.dng"] = {true, true, false, 900, 600, "Cam"};
        backend->files["/b.dng"] = {true, true, false, 900, 600, "Cam"};
        view = std::make_unique<PBSkiaRawEditView>("/a.dng", std::nullopt, backend);
        view->setHost(host);
        view->onAdjustmentsChanged = [this] { ++commits; };
        view->resize(1400, 900);
        view->show();
        platform::MainQueue::drain();
        // A fatal failure in SetUp keeps the test body from running, so the tests may rely on a
        // full raster being there.
        ASSERT_TRUE(view->workingImages().fullRaster);
    }
    void TearDown() override {
        view.reset();
        platform::MainQueue::drain();
        clock.reset();
    }

    // The colour at a point of the shown image (fractions of its width and height), after a
    // fresh frame.
    QColor centre(double fx = 0.5, double fy = 0.5) {
        view->renderNow();
        const PBRawLayout layout = view->currentLayout();
        // The fractions refer to the rectangle the image fills in the preview, not to the preview
        // itself, which may have empty margins.
        const PBRawRect dst = view->imageRectInPreview(layout.previewRect, view->drawState().shownW,
                                                       view->drawState().shownH);
        // The layout is in logical points and the frame in device pixels, so the position is
        // scaled by the pixel ratio before it is read.
        const double k = view->frame().devicePixelRatio();
        return view->frame().pixelColor(int((dst.left + dst.width() * fx) * k), int((dst.top + dst.height() * fy) * k));
    }
    static bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 30 && c.blue() < 30; }
    static bool isBlue(const QColor& c) { return c.blue() > 200 && c.green() < 30 && c.red() < 30; }
    static std::string text(const QColor& c) {
        return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
    }
    // The baked look, upright and in place: blue in the top left quarter only.
    ::testing::AssertionResult showsBake() {
        // One sample in the middle of each quarter, away from the seams. A look drawn upside down
        // would put blue at the bottom left and a mirrored one at the top right, so both are
        // caught.
        const QColor topLeft = centre(0.25, 0.25), topRight = centre(0.75, 0.25), bottomLeft = centre(0.25, 0.75),
                     bottomRight = centre(0.75, 0.75);
        if (isBlue(topLeft) && isRed(topRight) && isRed(bottomLeft) && isRed(bottomRight))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "quarters " << text(topLeft) << " " << text(topRight) << " "
                                             << text(bottomLeft) << " " << text(bottomRight);
    }
    // The live develop of the decoded ramp down the column at 0.8 of the width: red grows to
    // the right (high there), blue downwards.
    ::testing::AssertionResult showsLiveDevelop() {
        const QColor top = centre(0.8, 0.2), bottom = centre(0.8, 0.8);
        // The first condition alone would also hold for the baked look, which is pure red in this
        // column. The rise in blue towards the bottom is what tells the two apart.
        if (top.red() > top.blue() + 60 && bottom.blue() > top.blue() + 60) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "top " << text(top) << ", bottom " << text(bottom);
    }

    void mouse(QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = {}) {
        // Qt reports the buttons that are down after the event, so a release carries none. A move
        // has no changed button but still lists the left one as held.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, mods);
        QApplication::sendEvent(view.get(), &e);
    }
    // A panel button fired as a click on it does (the row may lie below the scrolled viewport).
    void click(int code, Qt::KeyboardModifiers mods = {}) {
        const PBRawLayout layout = view->currentLayout();
        const PBRawRect r = view->rectForButton(code, layout);
        view->fireButton(code, (r.left + r.right) / 2, (r.top + r.bottom) / 2, mods, layout);
    }
};

TEST_F(FilmViewFixture, TheBakedLookReplacesTheLiveDevelopWhileTheEffectIsOn) {
    EXPECT_TRUE(showsLiveDevelop());
    view->setOFXPluginIdentifier(std::string("film.red"), std::string("Red"));
    platform::MainQueue::drain();
    ASSERT_EQ(host->bakes().size(), 1u);
    // The look is baked at the size of the full raster, 900 by 600.
    EXPECT_EQ(host->bakes()[0], std::make_pair(900, 600));
    EXPECT_TRUE(showsBake());
    EXPECT_EQ(view->drawState().ofxLabel, "Red");

    view->setOFXEnabled(false);
    platform::MainQueue::drain();
    EXPECT_TRUE(showsLiveDevelop());
    view->setOFXEnabled(true);
    EXPECT_TRUE(showsBake()) << "on again with nothing changed: the kept look at once";
    // The drain gives a second bake its chance to run, so the unchanged count shows that none was
    // asked for.
    platform::MainQueue::drain();
    EXPECT_EQ(host->bakes().size(), 1u);

    view->loadURL("/b.dng");
    EXPECT_FALSE(view->ofxPluginIdentifier()) << "a new image starts without the plug-in";
    platform::MainQueue::drain();
    EXPECT_TRUE(showsLiveDevelop());
}

TEST_F(FilmViewFixture, CropModeNeverStretchesTheCroppedLookOverTheWholeFrame) {
    view->setCrop(0.5f, 0, 1, 1);
    view->setOFXPluginIdentifier(std::string("film.red"), std::string("Red"));
    platform::MainQueue::drain();
    // The crop keeps the right half: 900 * 0.5 = 450 wide, with the full height of 600.
    ASSERT_EQ(view->workingImages().fullRaster->width(), 450);
    ASSERT_EQ(host->bakes().back(), std::make_pair(450, 600));
    EXPECT_TRUE(showsBake());

    view->enterCropMode();
    platform::MainQueue::drain();
    ASSERT_TRUE(view->workingImages().displayUncropped);
    // The look at hand was baked from the 450 by 600 crop and would be stretched to twice its
    // width over the 900 by 600 frame.
    EXPECT_FALSE(view->showsBakedFilmLook());
    EXPECT_TRUE(showsLiveDevelop()) << "the uncropped frame shows the live develop, inside the crop too";

    // No drain follows, so the look has to come back from what was kept and not from a new bake.
    view->cancelCropMode();
    EXPECT_TRUE(showsBake());

    // A committed new crop: the old bake has the old shape and is not shown until the new one lands.
    view->setCrop(0, 0, 1, 1);
    platform::QueuePtr decode = view->decodeQueue();
    // The empty block waits for the crop work queued ahead of it, and runPending then delivers the
    // result. A drain here would also let the new bake land and skip the state in between that is
    // checked next.
    decode->sync([] {});
    platform::MainQueue::runPending();
    EXPECT_EQ(view->workingImages().fullRaster->width(), 900);
    EXPECT_FALSE(view->showsBakedFilmLook());
    platform::MainQueue::drain();
    EXPECT_EQ(host->bakes().back(), std::make_pair(900, 600));
    EXPECT_TRUE(showsBake());
}

TEST_F(FilmViewFixture, ASliderDragBakesDraftsAndTheReleaseBakesFull) {
    view->setOFXPluginIdentifier(std::string("film.red"), std::string("Red"));
    platform::MainQueue::drain();
    const std::size_t first = host->bakes().size();

    const PBRawRect track = view->currentLayout().sliderTracks[0];
    const double y = (track.top + track.bottom) / 2;
    mouse(QEvent::MouseButtonPress, {track.left + track.width() * 0.6, y});
    for (int i = 1; i <= 4; ++i) {
        mouse(QEvent::MouseMove, {track.left + track.width() * (0.6 + 0.05 * i), y});
        // Each move is followed by 0.1 s of manual time, so delayed drafts come due while the
        // button is still down.
        clock->advance(0.1);
    }
    EXPECT_TRUE(view->filmEngine().interactive());
    auto bakes = host->bakes();
    ASSERT_GT(bakes.size(), first);
    // 900 by 600 scaled down to a long side of 480 gives a height of 320.
    EXPECT_EQ(bakes.back(), std::make_pair(480, 320)) << "drafts while dragging";

    mouse(QEvent::MouseButtonRelease, {track.left + track.width() * 0.8, y});
    platform::MainQueue::drain();
    EXPECT_FALSE(view->filmEngine().interactive()) << "the commit settles at once";
    EXPECT_EQ(host->bakes().back(), std::make_pair(900, 600));
    EXPECT_EQ(commits, 1);
}

TEST_F(FilmViewFixture, TheOpenFXRowButtons) {
    // Button 16 is the gear and 17 the power switch. Button 14 asks for a plug-in on a plain click
    // and removes the current one with Alt held.
    click(16);
    EXPECT_EQ(host->chooserRequests, 1) << "no plug-in: the gear asks for one";
    click(17);
    EXPECT_EQ(commits, 0) << "no plug-in: the power switch does nothing";

    view->setOFXPluginIdentifier(std::string("film.red"), std::string("Red"));
    platform::MainQueue::drain();
    click(17);
    EXPECT_FALSE(view->ofxEnabled());
    EXPECT_EQ(commits, 1);
    click(17);
    EXPECT_TRUE(view->ofxEnabled());

    click(14, Qt::AltModifier);
    EXPECT_FALSE(view->ofxPluginIdentifier()) << "⌥-click removes the plug-in";
    // Switching off, switching on and removing the plug-in are one commit each, which makes three.
    EXPECT_EQ(commits, 3);
    click(14);
    EXPECT_EQ(host->chooserRequests, 2);
}

}  // namespace
}  // namespace vt
