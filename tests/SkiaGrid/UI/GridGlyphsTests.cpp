// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridGlyphs.h"
#include "SkiaGrid/View/PBRatingRow.h"
#include "support/GlobalThreadPoolHold.h"
#include "support/UITestApplication.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace vt {
namespace {

// The selected cell's rating row is drawn in every frame while the user scrolls; the rounded
// ends of its backing cut enough spans for Qt's raster engine to hand the fill to its thread
// pool and sleep until it is done. It is drawn on the painting thread.
TEST(GridGlyphs, TheRatingRowIsDrawnWithoutWaitingForOtherThreads) {
    test::uiTestApplication();
    const auto row = PBRatingRow::forCell({10.5, 10.5, 290.5, 290.5}, false);
    ASSERT_TRUE(row);
    const QRgb background = 0xFF1A1A1A;
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    test::GlobalThreadPoolHold hold;
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        drawRatingRow(painter, *row, 3);
    }
    EXPECT_TRUE(hold.releaseUnneeded());
    // The backing shows between the clear slot and the first star.
    const int between = int((row->slotCenterX(0) + row->slotCenterX(1)) / 2);
    EXPECT_NE(image.pixel(between, int(row->centerY)), background);
}

}  // namespace
}  // namespace vt
