// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decoder/GhostscriptRenderer.h"
#include "Decoder/MinimalPdf.h"
#include "Decoder/PlaceholderTile.h"
#include "Decoder/VectorDocumentExtensions.h"
#include "Decoder/VectorDocumentRenderer.h"
#include "Platform/ImageTestSupport.h"
#include "Utils/Logging/FileLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <future>

namespace vt {
namespace {

using platform::Picture;

// Mean brightness (0…255) of a horizontal band of rows [y0, y1).
double bandBrightness(const Picture& p, int y0, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < p.width(); ++x)
            for (int c = 0; c < 3; ++c) sum += test::sampleAt(p, x, y, c);
    // Samples run from 0 to 1, hence the factor 255. The band must hold at least one row, or this
    // divides by zero.
    return sum * 255.0 / (double(y1 - y0) * p.width() * 3);
}

TEST(VectorDocumentExtensionsTests, EverySpellingCountsWhateverItsCase) {
    for (const char* name : {"a.svg", "b.PDF", "c.Pdf", "d.ai", "e.EPS", "f.svgz", "g.SVGZ", "h.epsf"})
        EXPECT_TRUE(isVectorDocument(name)) << name;
    // Only the last extension counts, so "b.pdf.txt" and "c.svg.gz" fail, and "svg" without a dot
    // is a name with no extension.
    for (const char* name : {"a.jpg", "b.pdf.txt", "svg", "c.svg.gz"}) EXPECT_FALSE(isVectorDocument(name)) << name;
    EXPECT_EQ(pdfRenderableExtensions().count("svg"), 0u);
    EXPECT_EQ(pdfRenderableExtensions().count("svgz"), 0u);
}

TEST(VectorDocumentRendererTests, RotatedPageTurnsAndCropBoxFallsBack) {
    test::TempDir dir;
    // Both values describe the same quarter turn, so a negative angle has to be normalised and not
    // ignored.
    for (int rotate : {90, -270}) {
        test::PdfPageLayout layout;
        layout.rotate = rotate;
        test::writeFile(dir / "turned.pdf", test::makePdf({layout}));
        const Picture page = VectorDocumentRenderer::renderPDFFirstPage(dir / "turned.pdf", 1024);
        ASSERT_FALSE(page.isNull()) << rotate;
        // The 200 x 100 page becomes 100 x 200 once turned, and fitting it into 1024 gives 512 x
        // 1024.
        EXPECT_EQ(page.width(), 512);
        EXPECT_EQ(page.height(), 1024);
        // A quarter turn clockwise brings the black left edge to the top.
        EXPECT_LT(bandBrightness(page, 0, 200), 20.0) << rotate;
        // The band is 50 of 200 points, so it covers rows 0 to 255 after the turn. The rows
        // between 200 and 400 are left out to keep clear of its edge.
        EXPECT_GT(bandBrightness(page, 400, 1024), 240.0) << rotate;
    }
    test::PdfPageLayout empty;
    empty.cropBox = "[0 0 0 0]";
    test::writeFile(dir / "cropless.pdf", test::makePdf({empty}));
    const Picture media = VectorDocumentRenderer::renderPDFFirstPage(dir / "cropless.pdf", 400);
    // A crop box without area is passed over for the 200 x 100 media box, which gives 400 x 200.
    EXPECT_EQ(media.width(), 400);
    EXPECT_EQ(media.height(), 200);
}

TEST(VectorDocumentRendererTests, DocumentsWithoutPagesOrPicturesGiveNothing) {
    test::TempDir dir;
    test::writeFile(dir / "pageless.pdf", test::makePdf({}));
    EXPECT_TRUE(VectorDocumentRenderer::renderPDFFirstPage(dir / "pageless.pdf", 256).isNull());
    // A failed render leaves the map empty; it does not store a null picture under the size.
    EXPECT_TRUE(VectorDocumentRenderer::renderThumbnails(dir / "pageless.pdf", {256}).empty());
    // Sizes of 0 and less never touch the file.
    EXPECT_TRUE(VectorDocumentRenderer::renderThumbnails(dir / "absent.pdf", {0, -1}).empty());
    // An SVG name never reaches the PDF renderer, even when the bytes are a PDF.
    test::writeFile(dir / "fake.svg", test::makePdf({test::PdfPageLayout{}}));
    EXPECT_TRUE(VectorDocumentRenderer::renderThumbnails(dir / "fake.svg", {128}).empty());
    test::writeFile(dir / "real.PDF", test::makePdf({test::PdfPageLayout{}}));
    // The same bytes as fake.svg render under a PDF name, which shows that the name decided the
    // case above.
    EXPECT_EQ(VectorDocumentRenderer::renderThumbnails(dir / "real.PDF", {128}).size(), 1u);
}

TEST(VectorDocumentRendererTests, RenderSizeIsClampedAndNeverEnlarged) {
    const auto svg = test::fixturesDir() / "vips-8.14.1" / "logo.svg";
    const PictureMap tiny = VectorDocumentRenderer::renderThumbnails(svg, {8});
    ASSERT_EQ(tiny.size(), 1u);
    EXPECT_EQ(tiny.at(8).longSide(), 8);
    const PictureMap huge = VectorDocumentRenderer::renderThumbnails(svg, {5000, 1024});
    ASSERT_EQ(huge.size(), 2u);
    // The long side stops at 4096, but the entry stays under the requested 5000, so callers find
    // it by the size they asked for.
    EXPECT_EQ(huge.at(5000).longSide(), 4096);
    EXPECT_EQ(huge.at(1024).longSide(), 1024);
}

TEST(VectorDocumentRendererTests, SvgAndCompressedSvgAndEpsAndIllustratorRender) {
    const auto f = test::fixturesDir();
    struct Case { std::filesystem::path path; double aspect; };  // width / height
    const Case cases[] = {
        {f / "gwenview-25.04.3" / "test.svg", 744.09448819 / 1052.3622047},
        {f / "inkscape-1.2.2" / "tiger.svgz", 0},
        {f / "ghostscript-10.0.0" / "tiger.eps", 550.0 / 568.0},
        {f / "exempi-2.6.3" / "BlueSquare.eps", 289.0 / 361.0},
        {f / "gwenview-25.04.3" / "160216_no_size_before_decoding.eps", 1.0},
        {f / "pillow-9.4.0" / "1.eps", 72.0 / 48.24},
        {f / "exempi-2.6.3" / "BlueSquare.pdf", 0},
        {f / "vips-8.14.1" / "cmyktest.pdf", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const PictureMap map = VectorDocumentRenderer::renderThumbnails(c.path, {256, 128});
        ASSERT_EQ(map.size(), 2u);
        const Picture& big = map.at(256);
        EXPECT_EQ(big.longSide(), 256);
        EXPECT_EQ(map.at(128).longSide(), 128);
        // An aspect of 0 skips the ratio check; size and content are still tested.
        if (c.aspect > 0) {
            // Whole pixels shift the ratio a little: tiger.eps at 256 high is 247.9 wide, so 247
            // or 248.
            EXPECT_NEAR(double(big.width()) / big.height(), c.aspect, 0.02);
        }
        // Something is drawn: the picture is not one flat colour.
        EXPECT_GT(test::meanAbsDiff(big, test::makeSolidPicture(big.width(), big.height(), 255, 255, 255)), 3.0);
    }
}

TEST(VectorDocumentRendererTests, BoundingBoxCommentsAreFound) {
    const auto f = test::fixturesDir();
    auto tiger = postScriptBoundingBox(f / "ghostscript-10.0.0" / "tiger.eps");
    ASSERT_TRUE(tiger);
    EXPECT_DOUBLE_EQ(tiger->width, 550);
    auto dos = postScriptBoundingBox(f / "pillow-9.4.0" / "illu10_preview.eps");  // binary header first
    ASSERT_TRUE(dos);
    // The height has a fraction, so a parser that reads whole numbers only would fail here.
    EXPECT_NEAR(dos->height, 2447.3936, 1e-6);
    EXPECT_FALSE(postScriptBoundingBox(f / "exempi-2.6.3" / "BlueSquare.pdf"));
}

TEST(VectorDocumentRendererTests, ThumbnailerThatHangsIsGivenUpAfterTheLimit) {
    test::TempDir dir;
    // The header and bounding box are well formed, but the program is an endless loop, so
    // rendering can end only by being given up.
    test::writeFile(dir / "forever.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n{ } loop\n");
    test::ManualClockScope clock;
    // Declared after dir and clock on purpose: the future from std::async waits for its task when
    // destroyed, so the captured directory and the clock outlive the worker.
    auto result = std::async(std::launch::async, [&] { return VectorDocumentRenderer::renderQuickLook(dir / "forever.eps", 128); });
    // Move time until the renderer gives up; nothing real is waited for but its answer.
    for (int i = 0; i < 200 && result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready; ++i) {
        // Time is advanced repeatedly because the worker may set its deadline only after the first
        // steps. The loop stops after 200 rounds even if no answer comes.
        clock.advance(VectorDocumentRenderer::kThumbnailTimeoutSeconds);
    }
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(result.get().isNull());
}

TEST(VectorDocumentRendererTests, PlaceholderTileSizesLabelAndColours) {
    // The side is clamped to 32 at the bottom and 1024 at the top; 200 below passes unchanged.
    const Picture small = VectorDocumentRenderer::placeholderImage("drawing.eps", 10);
    EXPECT_EQ(small.width(), 32);
    EXPECT_EQ(VectorDocumentRenderer::placeholderImage("drawing.eps", 5000).width(), 1024);
    const Picture tile = VectorDocumentRenderer::placeholderImage("README", 200);
    ASSERT_EQ(tile.width(), 200);
    // Background (0.16, 0.16, 0.18) in the corner; the light label in the middle.
    EXPECT_NEAR(tile.row(2)[0], 41, 1);
    // 0.18 * 255 = 45.9, so 46, in the third channel; the first is 0.16 * 255 = 40.8, so 41.
    EXPECT_NEAR(tile.row(2)[2], 46, 1);
    // Counts pixels in the central 40 x 40 square whose first channel is above 150, far over the
    // background's 41. Index 3 * x assumes three tightly packed samples per pixel.
    int light = 0;
    for (int y = 80; y < 120; ++y)
        for (int x = 80; x < 120; ++x) light += tile.row(y)[3 * x] > 150;
    EXPECT_GT(light, 20);
    // The font shrinks with the label's length: four characters get 22% of the side and five get
    // 16%.
    EXPECT_DOUBLE_EQ(placeholderFontSize("TIFF", 100), 22.0);
    EXPECT_DOUBLE_EQ(placeholderFontSize("JPEG2", 100), 16.0);
}

TEST(VectorDocumentRendererTests, RefusalLogsAndAlertsOnlyForVectorDocuments) {
    std::vector<std::pair<std::string, std::string>> shown;
    VectorDocumentRenderer::setAlertPresenter([&](const std::string& message, const std::string& informative) {
        shown.emplace_back(message, informative);
    });
    // Neither path needs to exist, because the decision rests on the extension alone, whatever its
    // case.
    EXPECT_FALSE(VectorDocumentRenderer::rejectIfVectorDocument("/photos/IMG_0001.JPG"));
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(VectorDocumentRenderer::rejectIfVectorDocument("/photos/Logo.EPS"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Logo.EPS is a vector document");
    EXPECT_EQ(shown[0].second,
              "SVG, PDF, Illustrator and EPS files have no photographic pixels: neither the develop editor nor the "
              "fullscreen viewer can show them. The grid draws their preview, and a double-click opens them in the "
              "app that owns them.");
    // The presenter is kept beyond this call and refers to the local vector, so it must be cleared
    // before the test ends.
    VectorDocumentRenderer::setAlertPresenter(nullptr);
    const std::string log = test::readFile(FileLogger::shared().logFileURL());
    // The log is shared and may hold lines from other tests, so it is searched for fragments and
    // not compared as a whole.
    EXPECT_NE(log.find("VectorDocumentRenderer.cpp:"), std::string::npos);
    EXPECT_NE(log.find("] 🚫 EDITOR: Logo.EPS is a vector document — it is not developed"), std::string::npos);
    // A photo that passes the check leaves no trace in the log.
    EXPECT_EQ(log.find("IMG_0001"), std::string::npos);
}

}  // namespace
}  // namespace vt
