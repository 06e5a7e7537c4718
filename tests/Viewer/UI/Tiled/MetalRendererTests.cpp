// SPDX-License-Identifier: GPL-3.0-or-later
#include "../../Tiled/TiledTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Viewer/UI/Tiled/MetalRenderer.h"
#include "support/UITestApplication.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace vt {
namespace {

using platform::MainQueue;

// Red, green, blue and white quarters, top-left to bottom-right.
platform::Picture quarters(int width, int height) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgba8());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = buffer->row(y);
        for (int x = 0; x < width; ++x, p += 4) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            // Red is on in the top-left and bottom-right quarters, green in the right half and
            // blue in the lower half. The bottom-right quarter gets all three and is white.
            p[0] = (!right && !bottom) || (right && bottom) ? 255 : 0;
            p[1] = right ? 255 : 0;
            p[2] = bottom ? 255 : 0;
            p[3] = 255;
        }
    }
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

// The notification centre is declared before the renderer, which is given a pointer to it, so it
// is destroyed later. The decoder returns the same picture whatever the path.
struct RendererRig {
    RendererRig(ImageDocument doc, platform::Picture picture) : document(std::move(doc)) {
        test::uiTestApplication();
        MetalRenderer::Options options;
        options.center = &center;
        options.loader.decode = [picture](const std::filesystem::path&) -> Result<platform::Picture> { return picture; };
        renderer = MetalRenderer::create(document, std::make_shared<TileCache>(), std::move(options));
    }
    // Draws, lets the tiles arrive, and draws again.
    QImage frame(int width, int height) {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        // Magenta occurs neither in the pictures nor in the clear colour, so pixels left unpainted
        // stand out.
        image.fill(Qt::magenta);
        // The first pass asks for the tiles and may paint without them; draining delivers them,
        // and the second pass paints them.
        for (int pass = 0; pass < 2; ++pass) {
            QPainter painter(&image);
            renderer->draw(painter);
            painter.end();
            MainQueue::drain();
        }
        return image;
    }
    platform::NotificationCenter center;
    ImageDocument document;
    std::shared_ptr<MetalRenderer> renderer;
};

::testing::AssertionResult near(QRgb actual, QColor expected, int tolerance = 2) {
    const QColor a(actual);
    // Alpha is not compared, and the tolerance applies to each colour channel by itself.
    if (std::abs(a.red() - expected.red()) <= tolerance && std::abs(a.green() - expected.green()) <= tolerance &&
        std::abs(a.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << a.name().toStdString() << ", expected " << expected.name().toStdString();
}

TEST(MetalRenderer, FitsTheFirstViewportAndKeepsAChangedTransform) {
    // The small picture does not matter here: the fit is worked out from the document's 4000 x
    // 3000 level.
    RendererRig rig(test::documentWithLevels(test::halvingLevels(4000, 3000, 5)), test::positionPicture(8, 6));
    ASSERT_TRUE(rig.renderer);
    MetalRenderer& renderer = *rig.renderer;
    renderer.updateViewport(1000, 800, 2);
    // The fit takes the smaller ratio and leaves a 5 percent margin: min(1000 / 4000, 800 / 3000)
    // x 0.95 = 0.2375. The backing factor of 2 does not enter into it.
    EXPECT_FLOAT_EQ(renderer.transform.scale, 0.2375f);
    EXPECT_EQ(renderer.tileManager()->levelForScale(renderer.transform.scale), 3);
    EXPECT_EQ(renderer.viewportSize(), (ViewportSize{1000, 800}));
    EXPECT_EQ(renderer.backingScaleFactor(), 2);

    renderer.transform.translation.x = 5;
    renderer.updateViewport(500, 500, 1);
    // A new fit to 500 x 500 would give 0.125 x 0.95 = 0.11875, so the old value shows that the
    // moved transform was kept.
    EXPECT_FLOAT_EQ(renderer.transform.scale, 0.2375f);

    // Back at exactly the initial transform: fitted again.
    renderer.transform = ImageTransform{};
    renderer.updateViewport(400, 600, 1);
    // Width decides here: 400 / 4000 = 0.1 against 600 / 3000 = 0.2.
    EXPECT_FLOAT_EQ(renderer.transform.scale, 0.1f * 0.95f);
}

TEST(MetalRenderer, AnEmptyViewportDrawsNothingAndDoesNotSpoilTheFit) {
    RendererRig rig(test::documentWithLevels(test::halvingLevels(400, 300, 2)), quarters(400, 300));
    rig.renderer->updateViewport(0, 0, 1);
    // An empty viewport leaves the transform at its initial value. A fit to zero would set a scale
    // of 0, and the real viewport below would then find a changed transform and keep it.
    EXPECT_FLOAT_EQ(rig.renderer->transform.scale, 1.0f);
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    // With nothing to show, draw returns false before painting even the clear colour, so the
    // magenta stays.
    EXPECT_FALSE(rig.renderer->draw(painter));
    painter.end();
    EXPECT_EQ(image.pixel(5, 5), QColor(Qt::magenta).rgb());

    rig.renderer->updateViewport(200, 150, 1);
    EXPECT_FLOAT_EQ(rig.renderer->transform.scale, 0.5f * 0.95f);
}

TEST(MetalRenderer, DrawsTheWholePictureUprightFromASmallerLevel) {
    // 0.475 at fit picks level 2, a quarter of the size, which must still fill the fitted area.
    RendererRig rig(test::documentWithLevels(test::halvingLevels(600, 400, 3)), quarters(600, 400));
    // The fit is 0.5 x 0.95 = 0.475, and log2(1 / 0.475) = 1.07 rounds up to level 2, which is 150
    // x 100 pixels. Drawn over 285 x 190 points, it leaves margins of 7.5 and 5.
    rig.renderer->updateViewport(300, 200, 1);
    const QImage image = rig.frame(300, 200);
    // Has to hold before front() is called on the list below.
    ASSERT_FALSE(rig.renderer->tileManager()->visibleTiles().empty());
    EXPECT_EQ(rig.renderer->tileManager()->visibleTiles().front().key.level, 2);
    // The picture covers (7.5, 5) to (292.5, 195).
    EXPECT_TRUE(near(image.pixel(79, 53), Qt::red));
    EXPECT_TRUE(near(image.pixel(221, 53), Qt::green));
    EXPECT_TRUE(near(image.pixel(79, 147), Qt::blue));
    EXPECT_TRUE(near(image.pixel(221, 147), Qt::white));
    // These points lie about 5 pixels inside the picture's corners. A level drawn at its own size
    // times the scale, about 71 x 48 points, would not reach them.
    EXPECT_TRUE(near(image.pixel(12, 10), Qt::red, 40));
    EXPECT_TRUE(near(image.pixel(288, 190), Qt::white, 40));
    const QColor clear = QColor::fromRgbF(0.15f, 0.15f, 0.15f);
    EXPECT_TRUE(near(image.pixel(3, 100), clear));
    EXPECT_TRUE(near(image.pixel(150, 1), clear));
}

TEST(MetalRenderer, FullSizeTilesAdjoinAndFollowThePan) {
    RendererRig rig(test::documentWithLevels(test::halvingLevels(2048, 2048, 1)), test::positionPicture(2048, 2048));
    // The first viewport sets a fitted scale of 0.125 x 0.95, so the scale and translation wanted
    // here have to be set after it.
    rig.renderer->updateViewport(256, 256, 1);
    rig.renderer->transform.scale = 1;
    // A positive y moves the picture up, so the view shows a part 400 pixels lower: 1024 - 128 +
    // 400 = 1296 at its top edge. Across, 1024 - 128 = 896.
    rig.renderer->transform.translation = {0, 400};
    const QImage image = rig.frame(256, 256);
    // View point (vx, vy) shows picture pixel (vx + 896, vy + 1296): tile boundaries at
    // vx 128 (x 1024) and vy 240 (y 1536).
    for (auto [vx, vy] : {std::pair{0, 0}, {127, 100}, {128, 100}, {200, 239}, {200, 240}, {255, 255}}) {
        const QColor pixel(image.pixel(vx, vy));
        // At scale 1 a view point is one picture pixel, so the match is exact. The points straddle
        // the boundaries: vx 127 shows x 1023, red 255, and vx 128 shows x 1024, red 0. A gap or
        // overlap between tiles would break the sequence.
        EXPECT_EQ(pixel.red(), (vx + 896) % 256) << vx << "," << vy;
        EXPECT_EQ(pixel.green(), (vy + 1296) % 256) << vx << "," << vy;
    }
}

TEST(MetalRenderer, DropsTheScaledLevelsOnlyWhenItsOwnFileChanged) {
    RendererRig rig(test::documentWithLevels(test::halvingLevels(400, 300, 2), "/photos/a.png"), quarters(400, 300));
    MainQueue::drain();  // the pre-generation
    const auto& loader = rig.renderer->tileManager()->tileLoader();
    // The level must be held at the start, or the final checks would pass without anything having
    // been dropped.
    ASSERT_TRUE(loader->holdsScaledLevel(rig.document.id, 1));

    rig.center.post("CacheInvalidated", nullptr, {{"imageURL", Value(std::filesystem::path("/photos/b.png"))}});
    // A notification without an image, or with a value that is not a path, names no file and must
    // leave the levels alone, like one for another picture.
    rig.center.post("CacheInvalidated", nullptr, {});
    rig.center.post("CacheInvalidated", nullptr, {{"imageURL", Value(3)}});
    EXPECT_TRUE(loader->holdsScaledLevel(rig.document.id, 1));

    rig.center.post("CacheInvalidated", nullptr, {{"imageURL", Value(std::filesystem::path("/photos/a.png"))}});
    // Checked without draining the queue: the levels are dropped before post() returns.
    EXPECT_FALSE(loader->holdsScaledLevel(rig.document.id, 0));
    EXPECT_FALSE(loader->holdsScaledLevel(rig.document.id, 1));
}

TEST(MetalRenderer, NoDeviceNoRenderer) {
    test::uiTestApplication();
    MetalRenderer::Options options;
    options.device = nullptr;
    EXPECT_EQ(MetalRenderer::create(test::documentWithLevels({}), std::make_shared<TileCache>(), options), nullptr);
}

}  // namespace
}  // namespace vt
