// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaRaw/UI/PBCurveNanoVGView.h"
#include "support/UITestApplication.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace vt {
namespace {

// Feeds Qt mouse events to a curve editor and checks both the points it reports and the pixels it
// paints. The fixture's callback copies each report into a shared list, so a test acts first and
// then reads the sequence of live and final reports. A position in the 200 by 100 view maps to a
// curve point as x / 200 and 1 - y / 100.
struct CurveFixture : ::testing::Test {
    std::unique_ptr<PBCurveNanoVGView> curve;
    std::vector<std::pair<std::vector<float>, bool>> reports;

    void SetUp() override {
        test::uiTestApplication();
        platform::MainQueue::adoptCurrentThreadAsMain();
        curve = std::make_unique<PBCurveNanoVGView>(QRect(0, 0, 200, 100));
        curve->show();
        curve->onChanged = [this](const float* xy, int count, bool final) {
            reports.emplace_back(std::vector<float>(xy, xy + 2 * count), final);
        };
    }
    void TearDown() override {
        // Destroying the view before the drain lets work still queued on the main queue run out
        // here instead of in the next test.
        curve.reset();
        platform::MainQueue::drain();
    }
    QImage draw() {
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        curve->drawNow(painter, 200, 100);
        return image;
    }
};

TEST_F(CurveFixture, AddDragAndReleaseReportLiveThenFinal) {
    QTest::mousePress(curve.get(), Qt::LeftButton, {}, QPoint(50, 20));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].second);
    EXPECT_EQ(reports[0].first.size(), 8u) << "a point was added";
    // The new point sorts in by x as index 1, so its coordinates are floats 2 and 3 of a report.
    EXPECT_EQ(curve->dragPoint(), 1);
    QTest::mouseMove(curve.get(), QPoint(60, 30));
    QTest::mouseRelease(curve.get(), Qt::LeftButton, {}, QPoint(60, 30));
    ASSERT_GE(reports.size(), 2u);
    EXPECT_TRUE(reports.back().second);
    EXPECT_EQ(curve->dragPoint(), -1);
    // Released at (60, 30): 60 / 200 = 0.3 and 1 - 30 / 100 = 0.7.
    EXPECT_FLOAT_EQ(reports.back().first[2], 0.3f);
    EXPECT_FLOAT_EQ(reports.back().first[3], 0.7f);

    // A double click on the added point removes it with one final report.
    reports.clear();
    QTest::mouseDClick(curve.get(), Qt::LeftButton, {}, QPoint(60, 30));
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().second);
    EXPECT_EQ(reports.back().first.size(), 6u);
}

TEST_F(CurveFixture, SettingPointsDoesNotReportAndDrawsTheCurve) {
    const float points[] = {0, 1, 1, 0};
    curve->setCurvePoints(points, 2);
    EXPECT_TRUE(reports.empty());
    float out[4];
    EXPECT_EQ(curve->getCurvePoints(out, 2), 2);
    EXPECT_EQ(out[1], 1);

    // An inverted curve passes through the top left; the grid line at x = 25 is drawn.
    const QImage image = draw();
    EXPECT_EQ(QColor(image.pixel(110, 80)), QColor(22, 22, 22));
    // At x = 110 the line from (0, 1) to (1, 0) has the value 1 - 0.55 = 0.45, which is row 55.
    EXPECT_GT(qRed(image.pixel(110, 55)), 200) << "the curve runs down to the right";
    EXPECT_GT(qRed(image.pixel(37, 75)), 30) << "grid line";

    std::array<float, 64> before{};
    before.fill(0.5f);
    curve->updateHistogram(before.data(), nullptr);
    EXPECT_TRUE(curve->haveBefore());
    EXPECT_FALSE(curve->haveAfter());
    const QColor filled(draw().pixel(140, 80));
    EXPECT_GT(filled.red(), 60) << "the before histogram fills the lower half";
    // Bins of 0.5 reach up to row 50, so row 20 keeps the background colour.
    EXPECT_EQ(QColor(draw().pixel(140, 20)), QColor(22, 22, 22));
}

}  // namespace
}  // namespace vt
