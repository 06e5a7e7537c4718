// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decoder/ImageIODecoder.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/ImageTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using platform::ImageDestination;
using platform::ImageFormat;
using platform::Picture;

// Exercises ImageIODecoder through its static calls: each test makes or picks a file of known
// size, asks for thumbnails, and compares sizes, pixels or printed lines. writeImage supplies the
// generated files and printedBy catches what the decoder prints. Whether the decoder is
// initialised is state that outlives a single test, so tests that compare output exactly first
// call initialize to start from a known point.
std::filesystem::path writeImage(const test::TempDir& dir, const std::string& name, const Picture& picture,
                                 ImageFormat format) {
    const auto path = dir / name;
    // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, which does not compile in
    // a function returning a path.
    EXPECT_TRUE(ImageDestination::write(picture, path, format).ok());
    return path;
}

// Runs the call with standard output captured and returns what it printed.
template <class F>
std::string printedBy(F&& call) {
    // gtest allows one stdout capture at a time, so calls to printedBy must not nest.
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

TEST(ImageIODecoderTests, OneDecodeServesEveryLevelLargestFirst) {
    test::TempDir dir;
    const auto path = writeImage(dir, "wide.jpg", test::makeTestPicture(3000, 2000), ImageFormat::jpeg);
    // The sizes are deliberately out of order: the result must not depend on how the caller sorts
    // them.
    const PictureMap map = ImageIODecoder::generateThumbnails(path, {256, 2048, 512, 1024});
    ASSERT_EQ(map.size(), 4u);
    for (const auto& [size, picture] : map) {
        EXPECT_EQ(picture.longSide(), size);
        // The source is 3:2 and integer division truncates, so 256 gives 512 / 3 = 170 and 2048
        // gives 1365.
        EXPECT_EQ(picture.height(), size * 2 / 3);
    }
    // Redrawn levels are 8-bit sRGB and still the same picture.
    EXPECT_TRUE(map.at(256).colorSpace().isSRGB());
    // The reference is drawn directly at 256 x 170, so the tolerance has to absorb JPEG loss and
    // resampling.
    EXPECT_LT(test::meanAbsDiff(map.at(256), test::makeTestPicture(256, 170)), 4.0);
}

TEST(ImageIODecoderTests, EmptyListReadsNothing) {
    const std::string out = printedBy([] {
        ImageIODecoder::initialize();
        // The path does not exist, so an attempt to open it would print a "Failed" line. Searching
        // for that word, not for empty output, lets the line from initialize appear or not,
        // whichever test ran before.
        EXPECT_TRUE(ImageIODecoder::generateThumbnails("/no/such/file.jpg", {}).empty());
    });
    EXPECT_EQ(out.find("Failed"), std::string::npos);
}

TEST(ImageIODecoderTests, SmallSourcesAreStoredThenEnlargedAndThinOnesLoseLevels) {
    test::TempDir dir;
    const auto small = writeImage(dir, "small.png", test::makeTestPicture(300, 200), ImageFormat::png);
    const PictureMap map = ImageIODecoder::generateThumbnails(small, {1024, 512, 256});
    ASSERT_EQ(map.size(), 3u);
    // The largest level keeps the source's own 300 pixels, while 512 below is enlarged to its full
    // size. A key can therefore be larger than the long side of its picture.
    EXPECT_EQ(map.at(1024).longSide(), 300);
    EXPECT_EQ(map.at(512).longSide(), 512);
    EXPECT_EQ(map.at(512).height(), 341);  // truncated, not rounded
    EXPECT_EQ(map.at(256).longSide(), 256);

    // 2000 x 3: at 256 the height truncates to 0, so that level has no entry.
    const auto thin = writeImage(dir, "thin.png", test::makeTestPicture(2000, 3), ImageFormat::png);
    const PictureMap thinMap = ImageIODecoder::generateThumbnails(thin, {1024, 512, 256});
    EXPECT_EQ(thinMap.count(1024), 1u);
    // The source ratio alone would lose this level: 3 * 512 / 2000 = 0.768 truncates to 0. A 1024
    // picture two rows high fits both results: 2 * 512 / 1024 = 1 here, and 0.5, so 0, at 256.
    EXPECT_EQ(thinMap.count(512), 1u);
    EXPECT_EQ(thinMap.count(256), 0u);
}

TEST(ImageIODecoderTests, ResizeTruncatesAndScalesBothWays) {
    const Picture wide = test::makeTestPicture(1000, 333, platform::PixelFormat::rgba16(), platform::ColorSpace::displayP3());
    const Picture down = ImageIODecoder::resize(wide, 100);
    EXPECT_EQ(down.width(), 100);
    EXPECT_EQ(down.height(), 33);
    // Bit depth follows the input, 16 here and 8 below, but the colour space does not: Display P3
    // comes out as sRGB.
    EXPECT_EQ(down.bitsPerComponent(), 16);
    EXPECT_EQ(ImageIODecoder::resize(test::makeTestPicture(100, 50), 60).bitsPerComponent(), 8);
    EXPECT_TRUE(down.colorSpace().isSRGB());
    const Picture up = ImageIODecoder::resize(test::makeTestPicture(100, 50), 300);
    EXPECT_EQ(up.width(), 300);
    EXPECT_EQ(up.height(), 150);
    // 1 * 100 / 1000 truncates to zero rows, and the result is a null picture, so callers have to
    // check isNull.
    EXPECT_TRUE(ImageIODecoder::resize(test::makeTestPicture(1000, 1), 100).isNull());
}

TEST(ImageIODecoderTests, ThumbnailsComeOutUpright) {
    const auto six = test::fixturesDir() / "vips-8.14.1" / "rotation" / "6.jpg";  // stored 308 x 231
    const Picture picture = ImageIODecoder::decodeThumbnail(six, 256);
    ASSERT_FALSE(picture.isNull());
    // Upright, the picture is 231 x 308, so the width is 231 * 256 / 308 = 192. Ignoring the
    // orientation would give 256 x 192.
    EXPECT_EQ(picture.width(), 192);
    EXPECT_EQ(picture.height(), 256);
}

TEST(ImageIODecoderTests, EachFailureNamesItsStageAndTheFile) {
    test::TempDir dir;
    test::writeFile(dir / "notes.jpg", "just some text");
    std::string jpeg = *ImageDestination::encode(test::makeTestPicture(400, 300), ImageFormat::jpeg);
    // Half a JPEG still has its header, so the source is created and the failure comes only when
    // the pixels are decoded.
    test::writeFile(dir / "cut.jpg", jpeg.substr(0, jpeg.size() / 2));
    struct Case { std::filesystem::path path; std::string line; };
    const Case cases[] = {
        {dir / "missing.jpg", "❌ ImageIODecoder: Failed to memory-map file: missing.jpg\n"},
        {dir / "notes.jpg", "❌ ImageIODecoder: Failed to create image source: notes.jpg\n"},
        {dir / "cut.jpg", "❌ ImageIODecoder: Failed to generate thumbnail: cut.jpg\n"},
    };
    // Done before the captures, or the "Initialized" line would land in the first one and break
    // the exact comparison.
    ImageIODecoder::initialize();
    for (const Case& c : cases) {
        Picture picture;
        const std::string out = printedBy([&] { picture = ImageIODecoder::decodeThumbnail(c.path, 256); });
        EXPECT_TRUE(picture.isNull());
        EXPECT_EQ(out, c.line);
        EXPECT_TRUE(ImageIODecoder::generateThumbnails(c.path, {256, 512}).empty());
    }
}

TEST(ImageIODecoderTests, InitialisedLinePrintedOncePerRunAndAgainAfterShutdown) {
    ImageIODecoder::initialize();
    EXPECT_EQ(printedBy([] { ImageIODecoder::initialize(); }), "");
    EXPECT_EQ(printedBy([] { ImageIODecoder::shutdown(); }), "🔌 ImageIODecoder: Shutdown\n");
    EXPECT_FALSE(ImageIODecoder::isInitialized());
    EXPECT_EQ(printedBy([] { ImageIODecoder::shutdown(); }), "");
    const auto png = test::fixturesDir() / "exempi-2.6.3" / "BlueSquare.png";
    // canOpen initialises the decoder by itself after a shutdown, which is why the line is printed
    // again without a call to initialize.
    EXPECT_EQ(printedBy([&] { EXPECT_TRUE(ImageIODecoder::canOpen(png)); }),
              "✅ ImageIODecoder: Initialized (this build's image libraries)\n");
    EXPECT_TRUE(ImageIODecoder::isInitialized());
}

TEST(ImageIODecoderTests, CanOpenImagesAndCameraRawFilesOnly) {
    const auto f = test::fixturesDir();
    EXPECT_TRUE(ImageIODecoder::canOpen(f / "exiv2-0.27.6" / "IMG_3578.heic"));
    EXPECT_TRUE(ImageIODecoder::canOpen(f / "gwenview-25.04.3" / "png-with-jpeg-extension.jpg"));
    EXPECT_TRUE(ImageIODecoder::canOpen(f / "hdrmerge-0.5+git20200117" / "sample1.dng"));
    EXPECT_FALSE(ImageIODecoder::canOpen(f / "gwenview-25.04.3" / "empty.png"));
    // SVG is refused here; VectorDocumentRenderer draws it instead.
    EXPECT_FALSE(ImageIODecoder::canOpen(f / "gwenview-25.04.3" / "test.svg"));
    EXPECT_FALSE(ImageIODecoder::canOpen(f / "exiftool-12.57" / "XMP.xmp"));
}

TEST(ImageIODecoderTests, CameraRawGoesThroughTheRawBridge) {
    const auto dng = test::fixturesDir() / "hdrmerge-0.5+git20200117" / "sample1.dng";  // 4310 x 2868
    const PictureMap map = ImageIODecoder::generateThumbnails(dng, {512, 256});
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(512).width(), 512);
    // 512 * 2868 / 4310 = 340.7; the two rows of slack allow for a raw decode that differs
    // slightly from the nominal size.
    EXPECT_NEAR(map.at(512).height(), 341, 2);
    // A truncated camera file fails cleanly.
    EXPECT_TRUE(ImageIODecoder::decodeThumbnail(test::fixturesDir() / "tracker-miners-3.4.3" / "raw-cr2.cr2", 256).isNull());
}

}  // namespace
}  // namespace vt
