// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaRaw/FakeRawDecodeBackend.h"
#include "SkiaRaw/Scope/PBVectorscope.h"
#include "SkiaRaw/UI/PBScopeNanoVGView.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

namespace vt {
namespace {

// Drives the edit view's scope job under a manual clock and tests the scope view's painting on its
// own. With the slot on, a source adopted and a callback set, a change in the view asks for a job;
// advancing the clock lets it run on the scope queue, and its results come back through the
// callbacks, which the fixture counts. Tests that need a job caught in mid-run first block the
// scope queue, start the job with runScopeUpdate, and open the gate before draining the main
// queue. The last two tests need no edit view: they build the scope view directly and read pixels
// from a QImage.
struct ScopeFixture : ::testing::Test {
    std::unique_ptr<test::ManualClockScope> clock;
    std::unique_ptr<PBSkiaRawEditView> view;
    int scopeDeliveries = 0, clears = 0, curveDeliveries = 0, frameReports = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> lastDensity;
    std::array<float, 64> lastBefore{};

    void SetUp() override {
        test::uiTestApplication();
        platform::MainQueue::adoptCurrentThreadAsMain();
        clock = std::make_unique<test::ManualClockScope>();
        view = std::make_unique<PBSkiaRawEditView>("/photos/a.dng");
        view->resize(1400, 900);
        view->show();
        platform::MainQueue::drain();
        view->onScopeHistogram = [this](std::shared_ptr<const std::vector<std::uint8_t>> bytes, int count) {
            // Null bytes are the signal to clear the scope. Returning here keeps clears out of the
            // delivery count and leaves lastDensity untouched.
            if (!bytes) {
                ++clears;
                return;
            }
            EXPECT_EQ(count, 256);
            ++scopeDeliveries;
            lastDensity = std::move(bytes);
        };
        view->onScopeFrameChanged = [this] { ++frameReports; };
    }
    void TearDown() override {
        // The view goes first, while the manual clock is still installed; the drain then runs
        // whatever it left on the main queue before the clock is removed.
        view.reset();
        platform::MainQueue::drain();
        clock.reset();
    }
    void settle() { clock->advance(0.2); }
    std::uint64_t jobs() const { return view->scopeUpdater().jobCount(); }

    // Holds the scope queue until the returned promise is set.
    std::shared_ptr<std::promise<void>> blockScopeQueue() {
        auto gate = std::make_shared<std::promise<void>>();
        // The job captures only the shared future, which can be copied along with the lambda. If a
        // failed ASSERT drops the gate unset, the promise's destructor makes the future ready, so
        // the queue is released all the same.
        auto opened = gate->get_future().share();
        view->scopeQueue()->async([opened] { opened.wait(); });
        return gate;
    }
};

TEST_F(ScopeFixture, TheSlotReservesTheScopeFrameAndAsksForAJob) {
    EXPECT_EQ(view->scopeFrame(), platform::Rect{});
    view->adoptScopeSource(test::greyRaster(64, 48));
    settle();
    EXPECT_EQ(jobs(), 0u) << "no slot, no job";

    view->setScopeSlotEnabled(true);
    EXPECT_EQ(frameReports, 1);
    view->setScopeSlotEnabled(true);
    EXPECT_EQ(frameReports, 1) << "no change, no report";
    const platform::Rect frame = view->scopeFrame();
    EXPECT_GT(frame.width, 200);
    EXPECT_EQ(frame.width, frame.height);
    // The panel's viewport starts 10 points below the square slot, so the slot takes its room from
    // the panel.
    EXPECT_EQ(view->panelViewportFrame().y, frame.y + frame.height + 10);

    settle();
    EXPECT_EQ(jobs(), 1u);
    ASSERT_EQ(scopeDeliveries, 1);
    ASSERT_EQ(lastDensity->size(), kVectorscopeBytes);
    // A grey proxy: the density peaks at the centre.
    int peak = 0, at = 0;
    for (int i = 0; i < 256 * 256; ++i)
        if ((*lastDensity)[i * 4 + 3] > peak) peak = (*lastDensity)[i * 4 + 3], at = i;
    // Each cell has four bytes and the fourth is compared. The index splits into column and row:
    // 32895 gives column 127 and row 128. An even width puts the centre between cells 127 and 128,
    // hence 127.5.
    EXPECT_NEAR(at % 256, 127.5, 2);
    EXPECT_NEAR(at / 256, 127.5, 2);

    // The panel draws the dark slot under the scope view.
    view->renderNow();
    // Three points in from the slot's left edge. The frame is stored in device pixels, so the
    // point is scaled before the lookup.
    const QPoint inside(int(frame.x + 3), int(frame.y + frame.height / 2));
    EXPECT_EQ(view->frame().pixel(inside * view->frame().devicePixelRatio()), 0xFF0A0A0Bu);

    view->setScopeSlotEnabled(false);
    EXPECT_EQ(view->scopeFrame(), platform::Rect{});
    EXPECT_EQ(frameReports, 2);
}

TEST_F(ScopeFixture, RequestsCoalesceAndABusyJobAbsorbsThemIntoOne) {
    view->setScopeSlotEnabled(true);
    view->adoptScopeSource(test::greyRaster(64, 48));
    settle();
    const auto start = jobs();

    // The clock stands still during the burst, so all twenty changes fall within one delay and
    // yield one job.
    for (int i = 0; i < 20; ++i) view->setAdjustmentValues(std::vector<float>{0.05f * i});
    settle();
    EXPECT_EQ(jobs(), start + 1);

    // A job is running (held); requests meanwhile collapse into one follow-up job.
    auto gate = blockScopeQueue();
    view->runScopeUpdate();
    EXPECT_TRUE(view->scopeUpdater().busy());
    for (int i = 0; i < 5; ++i) {
        view->setAdjustmentValues(std::vector<float>{1.0f + i});
        // Each step lets the delayed request come due while the held job is still running, so it
        // can only mark the updater dirty. runPending is used because drain would wait for the
        // blocked queue.
        clock->clock().advance(platform::Duration(0.15));
        platform::MainQueue::runPending();
    }
    EXPECT_TRUE(view->scopeUpdater().dirty());
    EXPECT_EQ(jobs(), start + 2);
    gate->set_value();
    platform::MainQueue::drain();
    settle();
    EXPECT_EQ(jobs(), start + 3);
    // A second wait shows that the follow-up job cleared the dirty mark and does not start
    // another.
    settle();
    EXPECT_EQ(jobs(), start + 3);
    EXPECT_FALSE(view->scopeUpdater().busy());
}

TEST_F(ScopeFixture, TurningTheSlotOffMidJobStillDeliversTheCurveHistograms) {
    view->onCurveHistograms = [this](const std::array<float, 64>& before, const std::array<float, 64>&) {
        ++curveDeliveries;
        lastBefore = before;
    };
    view->setScopeSlotEnabled(true);
    view->adoptScopeSource(test::greyRaster(64, 48));
    settle();
    ASSERT_EQ(curveDeliveries, 1);
    // The histogram is scaled so that its tallest bin is exactly 1.
    EXPECT_FLOAT_EQ(*std::max_element(lastBefore.begin(), lastBefore.end()), 1.0f);
    const int densities = scopeDeliveries;

    auto gate = blockScopeQueue();
    view->runScopeUpdate();
    // The job is already under way with both results to make; on its return the density is dropped
    // and the curve histograms still arrive.
    view->setScopeSlotEnabled(false);
    gate->set_value();
    platform::MainQueue::drain();
    EXPECT_EQ(scopeDeliveries, densities);
    EXPECT_EQ(curveDeliveries, 2);

    // A result of a superseded image is dropped altogether.
    view->setScopeSlotEnabled(true);
    // Lets the job requested by re-enabling the slot finish, so the two counts below are a steady
    // baseline.
    settle();
    const int curves = curveDeliveries;
    const int scopes = scopeDeliveries;
    gate = blockScopeQueue();
    view->runScopeUpdate();
    view->loadURL("/photos/b.dng");
    // The clear arrives at once, while the old job is still held. The count covers the whole test,
    // so switching the slot off earlier sent no clear.
    EXPECT_EQ(clears, 1) << "the old image's scope is cleared";
    gate->set_value();
    platform::MainQueue::drain();
    EXPECT_EQ(curveDeliveries, curves);
    EXPECT_EQ(scopeDeliveries, scopes);
}

TEST_F(ScopeFixture, NobodyListeningRunsNoJob) {
    // No curve callback is set either, so slot and source are both present but nothing would
    // receive a result.
    view->onScopeHistogram = nullptr;
    view->setScopeSlotEnabled(true);
    view->adoptScopeSource(test::greyRaster(64, 48));
    settle();
    EXPECT_EQ(jobs(), 0u);
}

TEST(ScopeView, FactoryAndBackendNames) {
    test::uiTestApplication();
    std::unique_ptr<PBScopeRendererView> scope(PBMakeScopeRendererView(PBScopeBackend::nanoVG, QRect(0, 0, 200, 200)));
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->backendName(), "nanovg");
    EXPECT_EQ(scope->widget()->geometry(), QRect(0, 0, 200, 200));
    EXPECT_EQ(PBMakeScopeRendererView(PBScopeBackend::none, QRect(0, 0, 200, 200)), nullptr);
    EXPECT_EQ(PBMakeScopeRendererView(PBScopeBackend::wgpu, QRect(0, 0, 200, 200)), nullptr);
}

TEST(ScopeView, DrawsTheDensityAdditivelyInsideTheGraticule) {
    test::uiTestApplication();
    platform::MainQueue::adoptCurrentThreadAsMain();
    PBScopeNanoVGView scope(QRect(0, 0, 200, 200));
    auto draw = [&](int w, int h) {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        // Magenta occurs nowhere in the drawing, so a pixel that was never painted can be told
        // from the background.
        image.fill(Qt::magenta);
        QPainter painter(&image);
        scope.drawNow(painter, w, h);
        return image;
    };
    // Off the centre cross, near the centre: background without density, white with grey density.
    EXPECT_EQ(QColor(draw(200, 200).pixel(115, 120)), QColor(10, 10, 11));
    // A density image that is white everywhere fills exactly the graticule's disc.
    std::vector<std::uint8_t> density(kVectorscopeBytes, 255);
    scope.updateHistogram(density.data(), 256, 256);
    EXPECT_TRUE(scope.haveHistogram());
    const QColor inside(draw(200, 200).pixel(115, 120));
    EXPECT_GT(inside.red(), 240);
    EXPECT_GT(inside.blue(), 240);
    // The graticule circle (R = 90) in its amber; the corners stay background.
    const QColor rim(draw(200, 200).pixel(100, 10));
    EXPECT_GT(rim.red(), rim.blue() + 60);
    // Each offset is 70, so the distance is about 99, just beyond the radius of 90, although the
    // density image is white there too.
    EXPECT_EQ(QColor(draw(200, 200).pixel(30, 30)), QColor(10, 10, 11)) << "outside the disc";

    scope.updateHistogram(nullptr, 256, 256);
    EXPECT_FALSE(scope.haveHistogram());
    EXPECT_EQ(QColor(draw(200, 200).pixel(115, 120)), QColor(10, 10, 11));

    // Too small: nothing drawn at all.
    const auto drawn = scope.drawCount();
    // A width of 7 is enough to refuse the drawing even with a height of 40; the magenta fill
    // survives and the draw count stays put.
    EXPECT_EQ(draw(7, 40).pixel(3, 20), QColor(Qt::magenta).rgba());
    EXPECT_EQ(scope.drawCount(), drawn);
    platform::MainQueue::drain();
}

}  // namespace
}  // namespace vt
