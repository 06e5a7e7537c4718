// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/ApplicationStyle.h"
#include "support/GlobalThreadPoolHold.h"
#include "support/UITestApplication.h"

#include <QImage>
#include <QScrollBar>
#include <QStyle>

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

// A tall scroll bar (a list that grows while thumbnails are made repaints it often) is drawn
// on the window's thread, and still drawn: its groove and handle differ from the background.
TEST(ApplicationStyle, ScrollBarsPaintWithoutQtsThreadPool) {
    test::uiTestApplication();
    const std::unique_ptr<QStyle> style(makeApplicationStyle());
    QScrollBar bar(Qt::Vertical);
    bar.setStyle(style.get());
    bar.setRange(0, 100);
    bar.setPageStep(20);
    bar.resize(16, 400);
    const QRgb background = 0xFF123456;
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    test::GlobalThreadPoolHold hold;
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(hold.releaseUnneeded());
    EXPECT_NE(image.pixel(8, 40), background);
    EXPECT_NE(image.pixel(8, 300), background);
}

}  // namespace
}  // namespace vt
