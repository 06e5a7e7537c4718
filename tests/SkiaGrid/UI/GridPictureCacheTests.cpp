// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridPictureCache.h"
#include "PixelDifference.h"
#include "SkiaGrid/UI/GridTexturePainter.h"
#include "support/GlobalThreadPoolHold.h"
#include "support/UITestApplication.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

// A thumbnail whose every pixel differs from its neighbours, so that a picture copied a
// pixel off, filtered at another phase or turned the wrong way cannot pass for the original.
GridTextureRef patterned(int width, int height, int seed = 0) {
    auto bitmap = CPUTexture::make(width, height, PixelFormat::rgba8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap->data() + std::size_t(y) * bitmap->rowBytes() + std::size_t(x) * 4;
            p[0] = std::uint8_t(x * 7 + seed);
            p[1] = std::uint8_t(y * 13 + x * x);
            p[2] = std::uint8_t((x ^ y) * 3);
            p[3] = 255;
        }
    return GridTexture::withMipmaps(std::move(bitmap));
}

struct Placement {
    std::string name;
    double ratio;
    // Where the painter's origin is moved first (a fading cell's layer does this).
    QPointF origin;
    QPointF center;
    int quarterTurns;
    QSizeF drawn;
    QRectF source;
};

// Draws the texture as a cell does: turned about the centre of where it goes.
QImage paint(const GridTexture& texture, const Placement& at, GridPictureCache* pictures) {
    QImage image(QSize(300, 260), QImage::Format_ARGB32_Premultiplied);
    // Not a flat colour: a blend that ignored what lies below would show.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x % 251, 90, y % 241));
    image.setDevicePixelRatio(at.ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.translate(at.origin);
    painter.translate(at.center);
    painter.rotate(at.quarterTurns * 90.0);
    const QRectF target(QPointF(-at.drawn.width() / 2, -at.drawn.height() / 2), at.drawn);
    drawTexture(painter, texture, target, at.source, at.ratio, pictures);
    return image;
}

TEST(GridPictureCache, CopiesShowWhatFilteringEveryFrameShows) {
    test::uiTestApplication();
    const GridTextureRef texture = patterned(256, 171);
    const QRectF whole(0, 0, 256, 171);
    const Placement placements[] = {
        {"2x, fractional position", 2, {}, {75.37, 60.81}, 0, {142.08, 94.87}, whole},
        {"1x, fractional position", 1, {}, {140.5, 120.26}, 0, {200.3, 133.7}, whole},
        {"2x, a quarter turn", 2, {}, {70.1, 64.9}, 1, {94.87, 142.08}, whole},
        {"2x, half a turn", 2, {}, {70.1, 64.9}, 2, {142.08, 94.87}, whole},
        {"1x, three quarter turns", 1, {}, {150.6, 130.3}, 3, {120.2, 180.1}, whole},
        {"2x, moved by a layer's origin", 2, {-40.5, -12}, {110.2, 70.7}, 0, {142.08, 94.87}, whole},
        {"2x, the middle of the picture (an alias badge)", 2, {}, {60.3, 50.1}, 0, {46, 34}, {60, 40.5, 136, 90}},
        {"2x, shrunk to a small cell", 2, {}, {30.3, 30.1}, 0, {40.4, 26.9}, whole},
    };
    for (const Placement& at : placements) {
        SCOPED_TRACE(at.name);
        GridPictureCache pictures;
        const QImage direct = paint(*texture, at, nullptr);
        const QImage first = paint(*texture, at, &pictures);
        const QImage again = paint(*texture, at, &pictures);
        EXPECT_EQ(pictures.picturesMade(), 1u);
        const test::PixelDifference difference = test::pixelDifference(direct, first);
        // Rounding may differ in the last bit of a sample position: a level of one here
        // and there, nothing more.
        EXPECT_LE(difference.worst, 1);
        EXPECT_LE(difference.differing, direct.width() * direct.height() / 100);
        EXPECT_EQ(first, again);
    }
}

TEST(GridPictureCache, ScrollingByWholePointsCopiesTheSamePicture) {
    test::uiTestApplication();
    const GridTextureRef texture = patterned(256, 171);
    const GridTextureRef other = patterned(256, 171, 9);
    GridPictureCache pictures;
    Placement at{"", 2, {}, {75.37, 60.81}, 0, {142.08, 94.87}, QRectF(0, 0, 256, 171)};
    paint(*texture, at, &pictures);
    // A wheel notch moves by 30 points: whole device pixels at any scale.
    for (int notch = 1; notch <= 4; ++notch) {
        at.center.ry() -= 30;
        paint(*texture, at, &pictures);
        pictures.endFrame();
    }
    EXPECT_EQ(pictures.picturesMade(), 1u);
    // Half a device pixel is another phase, another texture another picture.
    at.center.ry() += 0.25;
    paint(*texture, at, &pictures);
    paint(*other, at, &pictures);
    EXPECT_EQ(pictures.picturesMade(), 3u);
}

// Qt's raster engine hands a large filtered draw to its thread pool and sleeps until it is
// done; beside busy processes that sleep took most of a frame. A thumbnail filtered into its
// picture stays on the painting thread.
TEST(GridPictureCache, APictureIsFilteredWithoutWaitingForOtherThreads) {
    test::uiTestApplication();
    const GridTextureRef texture = patterned(512, 384);
    const Placement at{"", 1, {}, {150.37, 130.61}, 0, {281.3, 210.7}, QRectF(0, 0, 512, 384)};
    GridPictureCache pictures;
    test::GlobalThreadPoolHold hold;
    paint(*texture, at, &pictures);
    EXPECT_TRUE(hold.releaseUnneeded());
    EXPECT_EQ(pictures.picturesMade(), 1u);
}

// A figure is drawn into its picture in bands of rows, each band by the same drawing code:
// one that changes the painter as it draws must start every band as it started the first.
TEST(GridPictureCache, AFigureThatChangesThePainterDrawsAlikeInEveryBand) {
    test::uiTestApplication();
    const QRectF area(0, 0, 60, 90);
    const auto figure = [&](QPainter& p) {
        // One figure, then another moved, faded and with hard edges.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 60, 40));
        p.drawRoundedRect(area.adjusted(2, 2, -2, -2), 6, 6);
        p.setBrush(QColor(40, 90, 230));
        p.translate(10, 20);
        p.setOpacity(0.5);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.drawEllipse(QRectF(0, 0, 30, 50));
    };
    const auto draw = [&](GridPictureCache* pictures) {
        QImage image(QSize(200, 240), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(30, 30, 30));
        image.setDevicePixelRatio(2);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.translate(12, 8);
        if (pictures)
            pictures->drawShape(painter, "figure", area, figure);
        else
            figure(painter);
        return image;
    };
    GridPictureCache pictures;
    const QImage direct = draw(nullptr);
    const QImage kept = draw(&pictures);
    EXPECT_EQ(pictures.picturesMade(), 1u);
    const test::PixelDifference difference = test::pixelDifference(direct, kept);
    EXPECT_LE(difference.worst, 1);
}

TEST(GridPictureCache, OverBudgetDropsPicturesNotDrawnInTheLastFrame) {
    test::uiTestApplication();
    const Placement at{"", 1, {}, {60.5, 60.5}, 0, {100, 100}, QRectF(0, 0, 64, 64)};
    std::vector<GridTextureRef> textures;
    for (int i = 0; i < 4; ++i) textures.push_back(patterned(64, 64, i));
    GridPictureCache probe;
    paint(*textures[0], at, &probe);
    const std::int64_t one = probe.bytes();
    // Room for two pictures.
    GridPictureCache pictures(2 * one);
    paint(*textures[0], at, &pictures);
    pictures.endFrame();
    // One frame draws three: over budget, but all three are on screen and stay.
    for (int i = 1; i < 4; ++i) paint(*textures[i], at, &pictures);
    pictures.endFrame();
    EXPECT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures.bytes(), 3 * one);
    // The next frame draws only the last one: the others go, older first, until it fits.
    paint(*textures[3], at, &pictures);
    pictures.endFrame();
    EXPECT_EQ(pictures.size(), 2u);
    const std::uint64_t made = pictures.picturesMade();
    paint(*textures[3], at, &pictures);
    EXPECT_EQ(pictures.picturesMade(), made);
}

}  // namespace
}  // namespace vt
