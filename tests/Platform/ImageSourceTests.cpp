// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/ColorConversion.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Image/Orientation.h"
#include "Platform/Image/Resampler.h"
#include "Platform/ImageTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include <libheif/heif.h>

namespace vt::platform {
namespace {

using test::fixturesDir;
using test::makeTestPicture;
using test::meanAbsDiff;

// A failure is recorded but does not end the test, whatever the name says: the caller gets an
// empty string and goes on. ASSERT macros are no choice here, since they need a function that
// returns void.
std::string encodeOrDie(const Picture& picture, ImageFormat format, const EncodeOptions& options = {}) {
    auto bytes = ImageDestination::encode(picture, format, options);
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().message);
    return bytes.ok() ? *bytes : std::string();
}

// Returns a null Picture once a failure is recorded, so callers check the size, the depth or
// isNull() before they touch rows. With `upright` false the pixels come back as stored, whatever
// orientation the file carries.
Picture decodeOrDie(const std::string& bytes, bool upright = false) {
    auto source = ImageSource::fromBytes(bytes);
    EXPECT_TRUE(source.ok()) << (source.ok() ? "" : source.error().message);
    if (!source) return {};
    auto picture = source->decode(upright);
    EXPECT_TRUE(picture.ok()) << (picture.ok() ? "" : picture.error().message);
    return picture.ok() ? *picture : Picture();
}

struct RoundTripCase {
    const char* name;
    ImageFormat format;
    PixelFormat in;
    EncodeOptions options;
    // Depth of the decoded samples in memory, not of the file: a 10-bit HEIC comes back in 16-bit
    // samples.
    int decodedBits;
    bool decodedAlpha;
    double tolerance;  // mean absolute difference on a 0…255 scale; 0 = identical samples
};

TEST(ImageSourceTests, EveryWritableFormatRoundTripsSizeDepthAlphaAndPixels) {
    EncodeOptions tenBit;
    tenBit.bitsPerComponent = 10;
    // The lossless formats must return identical samples, hence tolerance 0; JPEG and HEIC get a
    // mean error of up to 3 steps. An alpha channel has to appear exactly where the input had one.
    const RoundTripCase cases[] = {
        {"png 8", ImageFormat::png, PixelFormat::rgb8(), {}, 8, false, 0},
        {"png 16 alpha", ImageFormat::png, PixelFormat::rgba16(), {}, 16, true, 0},
        {"tiff 16", ImageFormat::tiff, PixelFormat::rgb16(), {}, 16, false, 0},
        {"tiff 8 alpha", ImageFormat::tiff, PixelFormat::rgba8(), {}, 8, true, 0},
        {"jpeg", ImageFormat::jpeg, PixelFormat::rgb8(), {}, 8, false, 3.0},
        {"heic 8", ImageFormat::heic, PixelFormat::rgb8(), {}, 8, false, 3.0},
        {"heic 8 alpha", ImageFormat::heic, PixelFormat::rgba8(), {}, 8, true, 3.0},
        {"heic 10", ImageFormat::heic, PixelFormat::rgb16(), tenBit, 16, false, 3.0},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are odd, so 2x2 chroma blocks do not fit evenly and the last column and row
        // go through the edge handling.
        const Picture original = makeTestPicture(97, 61, c.in);
        const std::string bytes = encodeOrDie(original, c.format, c.options);
        auto source = ImageSource::fromBytes(bytes);
        ASSERT_TRUE(source.ok()) << source.error().message;
        EXPECT_EQ(source->format(), c.format);
        // Format, size and alpha are checked before decode() is called, so they must be known from
        // opening the bytes alone.
        EXPECT_EQ(source->properties().pixelWidth, 97);
        EXPECT_EQ(source->properties().pixelHeight, 61);
        EXPECT_EQ(source->properties().hasAlpha, c.decodedAlpha);
        auto decoded = source->decode();
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        EXPECT_EQ(decoded->bitsPerComponent(), c.decodedBits);
        EXPECT_EQ(decoded->hasAlphaChannel(), c.decodedAlpha);
        if (c.tolerance == 0) {
            EXPECT_TRUE(decoded->samePixels(original));
        } else {
            EXPECT_LT(meanAbsDiff(*decoded, original), c.tolerance);
        }
    }
}

TEST(ImageSourceTests, HeicEncodesThumbnailsAndPicturesBeyondTheirBlockSizeLimit) {
    // Thumbnails are coded in small blocks, which HEVC forbids above about 2.2 MP: a larger
    // picture must still encode, and both must decode to their size and colours.
    for (auto [width, height] : {std::pair{512, 341}, std::pair{2048, 1152}}) {
        // 512 x 341 is about 0.17 MP and 2048 x 1152 about 2.36 MP, so the pair lies on both sides
        // of the limit.
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Picture original = makeTestPicture(width, height);
        const Picture decoded = decodeOrDie(encodeOrDie(original, ImageFormat::heic));
        // The sizes are asserted before the pixels are compared; a null picture from a failed
        // encode or decode stops here too.
        ASSERT_EQ(decoded.width(), width);
        ASSERT_EQ(decoded.height(), height);
        EXPECT_LT(meanAbsDiff(decoded, original), 3.0);
    }
}

TEST(ImageSourceTests, HeicKeepsFullRangeSamplesUnderEveryColourTag) {
    // Near-black and near-white channels move by a dozen steps or more when the stream calls
    // full-range samples limited; an ICC-tagged and an untagged picture take other paths
    // through the encoder than an sRGB one. Odd sizes: the last chroma row and column.
    struct Case {
        const char* name;
        ColorSpace space;
        PixelFormat format;
    };
    const Case cases[] = {
        {"sRGB", ColorSpace::sRGB(), PixelFormat::rgb8()},
        {"Display P3 (ICC)", ColorSpace::displayP3(), PixelFormat::rgb8()},
        {"device RGB", ColorSpace::deviceRGB(), PixelFormat::rgb8()},
        {"sRGB with alpha", ColorSpace::sRGB(), PixelFormat::rgba8()},
    };
    // 240 and 12 lie near the ends of the range, where a range mix-up shows most. Grey 240 read as
    // limited would become (240 - 16) * 255 / 219 = 261, clipped to 255, and grey 12 would fall to
    // 0, both far outside the tolerance of 3. The fourth value is alpha and is copied only for
    // four-channel formats.
    const std::uint8_t colour[4] = {240, 12, 128, 100};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = PictureBuffer::allocate(7, 5, c.format);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) std::copy(colour, colour + c.format.channels, buffer->row(y) + x * c.format.channels);
        // freeze() is called on the moved buffer, which must not be written to afterwards.
        const Picture original = std::move(*buffer).freeze(c.space);
        const Picture decoded = decodeOrDie(encodeOrDie(original, ImageFormat::heic));
        ASSERT_FALSE(decoded.isNull());
        ASSERT_EQ(decoded.channels(), c.format.channels);
        // Pixel (6, 4) is the last column of the last row, where no full 2x2 block is left for the
        // chroma.
        for (int ch = 0; ch < c.format.channels; ++ch)
            EXPECT_NEAR(decoded.row(4)[6 * c.format.channels + ch], colour[ch], 3) << "channel " << ch;
    }
}

TEST(ImageSourceTests, SixteenBitSamplesSurvivePngAndTiffExactly) {
    // Values that 8 bits cannot hold: the low byte must survive.
    auto buffer = PictureBuffer::allocate(3, 1, PixelFormat::rgb16());
    // 1 and 2 would both fall to 0 in 8 bits, and a swapped byte order would turn 12345 (0x3039)
    // into 14640 (0x3930). 257 alone would prove little: its two bytes are equal. Nine values fill
    // three pixels of three channels.
    const std::uint16_t values[9] = {1, 257, 65534, 12345, 54321, 2, 65535, 0, 32769};
    std::copy(values, values + 9, buffer->row16(0));
    const Picture original = std::move(*buffer).freeze(ColorSpace::sRGB());
    for (ImageFormat format : {ImageFormat::png, ImageFormat::tiff}) {
        const Picture decoded = decodeOrDie(encodeOrDie(original, format));
        // The depth is asserted first, so that a file written with 8 bits is reported as such and
        // not just as differing pixels.
        ASSERT_EQ(decoded.bitsPerComponent(), 16);
        EXPECT_TRUE(decoded.samePixels(original)) << imageFormatName(format);
    }
}

TEST(OrientationTests, EachCodeMovesTheCornersWhereExifSays) {
    // Stored 2 x 2 picture [[a b] [c d]] and its upright form for each code.
    auto buffer = PictureBuffer::allocate(2, 2, PixelFormat::rgb8());
    const std::uint8_t a = 10, b = 20, c = 30, d = 40;
    // Offsets 0 and 3 are the first channel of the left and right pixel. Only that channel is set,
    // and only that channel is compared below.
    buffer->row(0)[0] = a; buffer->row(0)[3] = b; buffer->row(1)[0] = c; buffer->row(1)[3] = d;
    const Picture stored = std::move(*buffer).freeze(ColorSpace::sRGB());
    // Rows are indexed by the code itself, so entry 0 is a filler. Each lists top left, top right,
    // bottom left, bottom right of the upright picture. Code 6 is a quarter turn clockwise: the
    // stored bottom left c comes to the top left and a to the top right, which gives c, a, d, b.
    const std::uint8_t expected[9][4] = {
        {}, {a, b, c, d}, {b, a, d, c}, {d, c, b, a}, {c, d, a, b},
        {a, c, b, d}, {c, a, d, b}, {d, b, c, a}, {b, d, a, c},
    };
    for (int code = 1; code <= 8; ++code) {
        auto upright = applyOrientation(stored, code);
        ASSERT_TRUE(upright.ok());
        // A 2 x 2 picture keeps its size when the axes swap, so the same four offsets serve all
        // eight codes.
        const std::uint8_t got[4] = {upright->row(0)[0], upright->row(0)[3], upright->row(1)[0], upright->row(1)[3]};
        EXPECT_EQ(std::vector<std::uint8_t>(got, got + 4), std::vector<std::uint8_t>(expected[code], expected[code] + 4))
            << "orientation " << code;
    }
}

TEST(OrientationTests, ComposeAndInverseAgreeWithThePixels) {
    // The sides differ, so a composition that gets the axis swap wrong yields another size, not
    // just other pixels.
    const Picture p = makeTestPicture(5, 3);
    for (int first = 1; first <= 8; ++first) {
        for (int second = 1; second <= 8; ++second) {
            const Picture twice = *applyOrientation(*applyOrientation(p, first), second);
            // The arguments stand in the order of application. With 6 and then 6, two clockwise
            // quarter turns must compose to 3, the half turn. The pixels of the two separate steps
            // are the reference, so the code table is not checked against itself.
            EXPECT_TRUE(twice.samePixels(*applyOrientation(p, composeOrientations(first, second))))
                << first << " then " << second;
        }
        // Undoing matters most for the quarter turns, which are not their own inverse: 6 is undone
        // by 8.
        EXPECT_TRUE(applyOrientation(*applyOrientation(p, first), inverseOrientation(first))->samePixels(p));
        // Going to the transform and back must return the same code, so no two codes may share a
        // transform.
        EXPECT_EQ(exifOrientation(orientationTransform(first)), first);
    }
}

TEST(ImageSourceTests, EveryOrientationCodeIsReadAndAppliedInEveryTaggedFormat) {
    const Picture stored = makeTestPicture(40, 24);
    for (ImageFormat format : {ImageFormat::jpeg, ImageFormat::png, ImageFormat::tiff, ImageFormat::heic}) {
        for (int code = 1; code <= 8; ++code) {
            SCOPED_TRACE(imageFormatName(format) + " orientation " + std::to_string(code));
            EncodeOptions options;
            options.orientation = code;
            auto source = ImageSource::fromBytes(encodeOrDie(stored, format, options));
            ASSERT_TRUE(source.ok()) << source.error().message;
            EXPECT_EQ(source->properties().orientation, code);
            // This holds for code 1 too: a file that states the normal orientation is told apart
            // from one that states none.
            EXPECT_TRUE(source->properties().hasOrientation);
            // The reported width is that of the stored pixels, 40 even for codes 5 to 8, whose
            // upright picture is 24 wide.
            EXPECT_EQ(source->properties().pixelWidth, 40);
            const Picture expectedUpright = *applyOrientation(stored, code);
            // One source is decoded twice, turned and unturned, so applying the orientation must
            // depend on the argument and leave the source as it was. The bound of 4 leaves room
            // for JPEG and HEIC loss.
            EXPECT_LT(meanAbsDiff(*source->decode(true), expectedUpright), 4.0);
            EXPECT_LT(meanAbsDiff(*source->decode(false), stored), 4.0);
            ThumbnailOptions thumb;
            thumb.maxPixelSize = 20;
            auto small = source->thumbnail(thumb);
            ASSERT_TRUE(small.ok());
            // The limit applies to the longer side: 40 x 24 becomes 20 x 12, since 24 * 20 / 40 =
            // 12. Thumbnails come out upright, so codes that swap the axes give 12 x 20.
            EXPECT_EQ(small->width(), orientationSwapsAxes(code) ? 12 : 20);
            EXPECT_EQ(small->height(), orientationSwapsAxes(code) ? 20 : 12);
        }
    }
}

// The rotation set shows the same scene under each code, with the code's digit in the
// middle; away from the digit the upright pictures of one size must agree (compared small,
// since the files were cut a pixel or two apart).
TEST(ImageSourceTests, RotationFixturesComeOutUprightAndAlike) {
    const auto dir = fixturesDir() / "vips-8.14.1" / "rotation";
    // Nine slots, so that a code is its own index; slot 0 stays null and is never read.
    std::vector<Picture> upright(9);
    for (int code = 1; code <= 8; ++code) {
        auto source = ImageSource::open(dir / (std::to_string(code) + ".jpg"));
        ASSERT_TRUE(source.ok()) << source.error().message;
        EXPECT_EQ(source->properties().orientation, code);
        ThumbnailOptions options;
        options.maxPixelSize = 41;
        auto picture = source->thumbnail(options);
        ASSERT_TRUE(picture.ok());
        upright[code] = *picture;
    }
    // Mean difference per channel over the border only, skipping the middle box that holds the
    // digit. The second picture is read at the first one's coordinates, so it must be at least as
    // large; the loops below compare widths before calling. The factor 255 puts the result on the
    // 8-bit scale of the bound.
    auto differenceOutsideCentre = [](const Picture& x, const Picture& y) {
        double sum = 0;
        int count = 0;
        for (int row = 0; row < x.height(); ++row) {
            for (int col = 0; col < x.width(); ++col) {
                if (col > x.width() / 5 && col < x.width() * 4 / 5 && row > x.height() / 6 && row < x.height() * 5 / 6) continue;
                for (int c = 0; c < 3; ++c) sum += std::abs(test::sampleAt(x, col, row, c) - test::sampleAt(y, col, row, c));
                count += 3;
            }
        }
        return sum * 255.0 / count;
    };
    // Each upright picture matches its group's first better than any other turn or flip of it.
    for (int code = 2; code <= 8; ++code) {
        // Codes 2 to 4 are held against picture 1, and 6 to 8 against picture 5. Code 5 meets
        // itself here, so its best is 0 and only the comparison with its turned forms tests
        // anything.
        const Picture& reference = upright[code <= 4 ? 1 : 5];
        ASSERT_EQ(upright[code].width(), reference.width());
        const double best = differenceOutsideCentre(upright[code], reference);
        EXPECT_LT(best, 12.0) << "orientation " << code;
        // Starts at 2 because code 1 changes nothing: its difference would equal `best` and fail
        // the strict comparison.
        for (int other = 2; other <= 8; ++other) {
            const Picture moved = *applyOrientation(upright[code], other);
            // Turns that swap the axes change the width of a picture that is not square, and then
            // the two cannot be compared pixel by pixel.
            if (moved.width() != reference.width()) continue;
            EXPECT_LT(best, differenceOutsideCentre(moved, reference)) << "orientation " << code << " turned by " << other;
        }
    }
}

TEST(ImageSourceTests, SameSquareInEveryContainerDecodesAlike) {
    const auto dir = fixturesDir() / "exempi-2.6.3";
    auto reference = ImageSource::open(dir / "BlueSquare.png");
    ASSERT_TRUE(reference.ok());
    const Picture png = *reference->decode();
    for (const char* name : {"BlueSquare.jpg", "BlueSquare.tif", "BlueSquare.gif", "BlueSquare.webp"}) {
        SCOPED_TRACE(name);
        auto source = ImageSource::open(dir / name);
        ASSERT_TRUE(source.ok()) << source.error().message;
        auto picture = source->decode();
        ASSERT_TRUE(picture.ok()) << picture.error().message;
        EXPECT_EQ(picture->width(), 360);
        EXPECT_EQ(picture->height(), 216);
        // Both sides are brought to 8-bit sRGB first, so that a different embedded profile or
        // sample depth does not count as a difference. The bound of 6 leaves room for lossy
        // coding.
        EXPECT_LT(meanAbsDiff(*convertToSRGB(*picture, 8), *convertToSRGB(png, 8)), 6.0);
    }
}

TEST(ImageSourceTests, OtherRealFilesDecode) {
    const auto f = fixturesDir();
    struct Case { std::filesystem::path path; ImageFormat format; int width; int height; };
    // Two entries carry the extension of another format, so the format has to come from the
    // content and not from the name. A size of 0 x 0 means that the size is not checked for that
    // file.
    const Case cases[] = {
        {f / "libwebp-1.2.4" / "test.webp", ImageFormat::webp, 128, 128},
        {f / "exiv2-0.27.6" / "exiv2-bug1199.webp", ImageFormat::webp, 1200, 800},
        {f / "gdk-pixbuf-2.42.10" / "test-animation.gif", ImageFormat::gif, 17, 17},
        {f / "exiv2-0.27.6" / "IMG_3578.heic", ImageFormat::heic, 4032, 3024},
        {f / "exiv2-0.27.6" / "Stonehenge.heic", ImageFormat::heic, 300, 200},
        {f / "libheif-1.15.1" / "example.heic", ImageFormat::heic, 1280, 854},
        {f / "kimageformats-6.13.0" / "metadata.heif", ImageFormat::heic, 256, 256},
        {f / "gwenview-25.04.3" / "jpg-with-gif-extension.gif", ImageFormat::jpeg, 150, 100},
        {f / "gwenview-25.04.3" / "png-with-jpeg-extension.jpg", ImageFormat::png, 150, 100},
        {f / "gdk-pixbuf-2.42.10" / "bug725582-testrotate.jpg", ImageFormat::jpeg, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        auto source = ImageSource::open(c.path);
        ASSERT_TRUE(source.ok()) << source.error().message;
        EXPECT_EQ(source->format(), c.format);
        if (c.width > 0) {
            EXPECT_EQ(source->properties().pixelWidth, c.width);
            EXPECT_EQ(source->properties().pixelHeight, c.height);
        }
        ThumbnailOptions options;
        options.maxPixelSize = 128;
        auto thumb = source->thumbnail(options);
        ASSERT_TRUE(thumb.ok()) << thumb.error().message;
        // An upper bound and not an equality, because small pictures are not enlarged: the 17 x 17
        // GIF stays below 128.
        EXPECT_LE(thumb->longSide(), 128);
    }
    auto adobe = ImageSource::open(f / "exiv2-0.27.6" / "exiv2-bug1199.webp");
    EXPECT_EQ(adobe->properties().profileName, "Adobe RGB (1998)");
    auto camera = ImageSource::open(f / "gdk-pixbuf-2.42.10" / "bug725582-testrotate.jpg");
    EXPECT_EQ(camera->properties().orientation, 6);
}

// A HEIC whose 160 px thumbnail item shows something else than the image, so that the
// picture tells which of the two was decoded.
std::string heicWithOddThumbnail() {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    // Makes a 640 x 480 picture of one colour; the caller has to release it.
    auto image = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        heif_image* out = nullptr;
        heif_image_create(640, 480, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &out);
        heif_image_add_plane(out, heif_channel_interleaved, 640, 480, 8);
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(out, heif_channel_interleaved, &stride);
        // Rows are found through the stride libheif reports, which may be larger than the 640 * 3
        // = 1920 bytes of pixels in a row.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) { std::uint8_t* p = plane + y * stride + 3 * x; p[0] = r; p[1] = g; p[2] = b; }
        return out;
    };
    heif_image* blue = image(20, 40, 220);
    heif_image* red = image(220, 30, 30);
    heif_image_handle* handle = nullptr;
    // The main image has to be encoded first: the handle it yields is what the thumbnail is
    // attached to.
    heif_context_encode_image(context, blue, encoder, nullptr, &handle);
    heif_image_handle* thumb = nullptr;
    // 160 is the box the thumbnail must fit, so 640 x 480 is reduced to 160 x 120.
    heif_context_encode_thumbnail(context, red, handle, encoder, nullptr, 160, &thumb);
    std::string bytes;
    // A lambda that captures nothing converts to the C function pointer libheif expects; the
    // output string therefore travels through the user data pointer. Each call appends, so the
    // data may arrive in several pieces.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* out) {
                           static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    heif_context_write(context, &writer, &bytes);
    heif_image_handle_release(thumb);
    heif_image_handle_release(handle);
    heif_image_release(red);
    heif_image_release(blue);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return bytes;
}

TEST(ImageSourceTests, HeicThumbnailItemIsUsedOnlyWhenAllowedAndLargeEnough) {
    auto source = ImageSource::fromBytes(heicWithOddThumbnail());
    ASSERT_TRUE(source.ok()) << source.error().message;
    // Returns the red sample of the centre pixel, which is near 220 if the thumbnail item was used
    // and near 20 if the image was. The long side must match the request in both cases, so an item
    // of 160 px still has to be reduced to 100.
    auto redness = [&](int maxPixelSize, bool allow) {
        ThumbnailOptions options;
        options.maxPixelSize = maxPixelSize;
        options.allowEmbeddedThumbnail = allow;
        const Picture p = *source->thumbnail(options);
        EXPECT_EQ(p.longSide(), maxPixelSize);
        return int(p.row(p.height() / 2)[3 * (p.width() / 2)]);
    };
    // The limits 180 and 60 lie well inside the gap between 20 and 220, so coding loss cannot blur
    // the answer.
    EXPECT_GT(redness(100, true), 180);   // from the 160 px item
    EXPECT_LT(redness(100, false), 60);   // from the image itself
    EXPECT_LT(redness(300, true), 60);    // the item is too small for 300 px
}

TEST(ImageSourceTests, ThumbnailReducesOnceWithoutEnlarging) {
    const Picture big = makeTestPicture(1800, 1200);
    auto source = ImageSource::fromBytes(encodeOrDie(big, ImageFormat::jpeg));
    ASSERT_TRUE(source.ok());
    ThumbnailOptions options;
    options.maxPixelSize = 256;
    auto thumb = source->thumbnail(options);
    ASSERT_TRUE(thumb.ok());
    EXPECT_EQ(thumb->width(), 256);
    // 1200 * 256 / 1800 = 170.67, rounded to the nearest row and not cut to 170.
    EXPECT_EQ(thumb->height(), 171);
    // The DCT-scaled decode plus one reduction matches a full decode reduced carefully.
    const Picture full = *source->decode();
    EXPECT_LT(meanAbsDiff(*thumb, *resizePicture(full, 256, 171)), 1.5);

    // A limit above the long side of 1800 must give back the full size. The same source is used
    // for a third time, so earlier decodes must not use it up.
    options.maxPixelSize = 5000;
    auto whole = source->thumbnail(options);
    EXPECT_EQ(whole->width(), 1800);
    EXPECT_EQ(whole->height(), 1200);
}

TEST(ResamplerTests, ReductionAveragesAndKeepsTransparentColourOut) {
    // A one-pixel checkerboard halves to flat grey, never to one of its colours.
    auto checker = PictureBuffer::allocate(64, 64, PixelFormat::rgb8());
    // Each result pixel covers 4 x 4 source pixels, eight white and eight black, with a mean of
    // 127.5. Picking single pixels would give 0 or 255, and averaging in linear light about 188,
    // so the check also pins the averaging to the stored sRGB values.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) std::fill_n(checker->row(y) + 3 * x, 3, (x + y) % 2 ? 255 : 0);
    const Picture grey = *resizePicture(std::move(*checker).freeze(ColorSpace::sRGB()), 16, 16);
    for (int x = 0; x < 16; ++x) EXPECT_NEAR(grey.row(8)[3 * x], 128, 3);

    // Transparent red next to opaque blue: the red must not tint the result.
    auto mixed = PictureBuffer::allocate(32, 32, PixelFormat::rgba8());
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            std::uint8_t* p = mixed->row(y) + 4 * x;
            // Even columns are opaque blue, odd ones red with alpha 0. A plain mean would give red
            // and blue of about 128 each. Weighted by alpha, red counts for nothing: the colour
            // stays 0, 0, 255, and only the alpha drops to about 128.
            const bool blue = x % 2 == 0;
            p[0] = blue ? 0 : 255; p[1] = 0; p[2] = blue ? 255 : 0; p[3] = blue ? 255 : 0;
        }
    }
    const Picture reduced = *resizePicture(std::move(*mixed).freeze(ColorSpace::sRGB()), 8, 8);
    // Pixel (4, 4) of the reduced picture, four bytes per pixel: offset 16 is red, 18 blue and 19
    // alpha.
    EXPECT_LE(reduced.row(4)[4 * 4 + 0], 2);
    EXPECT_GE(reduced.row(4)[4 * 4 + 2], 253);
    EXPECT_NEAR(reduced.row(4)[4 * 4 + 3], 128, 3);
}

TEST(ColorConversionTests, EmbeddedProfilesAreKeptAndHonoured) {
    // sRGB red written in Display P3 numbers; every container must hand the profile back.
    auto buffer = PictureBuffer::allocate(8, 8, PixelFormat::rgb8());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) { std::uint8_t* p = buffer->row(y) + 3 * x; p[0] = 234; p[1] = 51; p[2] = 35; }
    const Picture p3 = std::move(*buffer).freeze(ColorSpace::displayP3());
    for (ImageFormat format : {ImageFormat::png, ImageFormat::tiff, ImageFormat::jpeg, ImageFormat::heic}) {
        SCOPED_TRACE(imageFormatName(format));
        auto source = ImageSource::fromBytes(encodeOrDie(p3, format));
        ASSERT_TRUE(source.ok());
        EXPECT_EQ(source->properties().profileName, "Display P3");
        const Picture decoded = *source->decode();
        // Decoding leaves the samples in the colour space of the file; only convertToSRGB changes
        // the numbers.
        EXPECT_FALSE(decoded.colorSpace().isSRGB());
        const Picture srgb = *convertToSRGB(decoded, 8);
        EXPECT_TRUE(srgb.colorSpace().isSRGB());
        // Offsets 12 to 14 are the three channels of pixel 4. If the profile were dropped and the
        // numbers taken for sRGB, they would still read 234, 51, 35 and fail all three checks.
        EXPECT_NEAR(srgb.row(4)[12], 255, 4);
        EXPECT_NEAR(srgb.row(4)[13], 0, 6);
        EXPECT_NEAR(srgb.row(4)[14], 0, 6);
    }
}

TEST(ImageDestinationTests, TenBitPQHeicCarriesTheBt2100Description) {
    // PQ output needs both settings together; the end of this test shows that hdrPQ alone is
    // refused.
    EncodeOptions options;
    options.bitsPerComponent = 10;
    options.hdrPQ = true;
    const std::string bytes = encodeOrDie(makeTestPicture(64, 48, PixelFormat::rgb16()), ImageFormat::heic, options);
    auto source = ImageSource::fromBytes(bytes);
    ASSERT_TRUE(source.ok());
    // This is the depth stored in the file, unlike the 16 bits its samples have once decoded.
    EXPECT_EQ(source->properties().bitDepth, 10);
    EXPECT_EQ(source->properties().profileName, "ITU-R BT.2100 PQ");
    {
        heif_context* context = heif_context_alloc();
        // libheif reads straight from `bytes` here, so the string must stay alive and unchanged
        // until the context is freed at the end of this block.
        ASSERT_EQ(heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code, heif_error_Ok);
        heif_image_handle* handle = nullptr;
        heif_context_get_primary_image_handle(context, &handle);
        heif_color_profile_nclx* nclx = nullptr;
        // The profile is allocated for the caller, hence the free below. The fields are read
        // through libheif itself, so a mistake shared by our own writer and reader would still
        // show.
        ASSERT_EQ(heif_image_handle_get_nclx_color_profile(handle, &nclx).code, heif_error_Ok);
        EXPECT_EQ(nclx->color_primaries, heif_color_primaries_ITU_R_BT_2020_2_and_2100_0);
        EXPECT_EQ(nclx->transfer_characteristics, heif_transfer_characteristic_ITU_R_BT_2100_0_PQ);
        EXPECT_EQ(nclx->matrix_coefficients, heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance);
        EXPECT_EQ(nclx->full_range_flag, 1);
        EXPECT_EQ(heif_image_handle_get_luma_bits_per_pixel(handle), 10);
        heif_nclx_color_profile_free(nclx);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
    // Decoding maps PQ back: SDR white returns to white, and the picture to itself.
    const Picture back = *convertToSRGB(*source->decode(), 8);
    // The reference is the same test picture made with 8 bits, so the bound of 4 covers the PQ
    // mapping there and back, the 10-bit coding and the final rounding.
    EXPECT_LT(meanAbsDiff(back, makeTestPicture(64, 48)), 4.0);

    EncodeOptions bad;
    bad.hdrPQ = true;
    // Here bitsPerComponent keeps its default and the picture has 8 bits. The request is refused
    // with EINVAL instead of being written without PQ.
    EXPECT_EQ(ImageDestination::encode(makeTestPicture(8, 8), ImageFormat::heic, bad).error().code, EINVAL);
    // GIF can be read but not written, and asking for it gives an error and no bytes.
    EXPECT_EQ(ImageDestination::encode(makeTestPicture(8, 8), ImageFormat::gif).error().code, EINVAL);
}

}  // namespace
}  // namespace vt::platform

namespace vt::platform {

TEST(ImageDestinationTests, APngCapStopsTheEncodingOnlyWhenTheFileWouldPassIt) {
    const Picture picture = test::makeTestPicture(300, 200);
    auto whole = ImageDestination::encode(picture, ImageFormat::png);
    ASSERT_TRUE(whole);
    EncodeOptions capped;
    // The cap is inclusive: a file of exactly maxBytes passes. The size comes from an uncapped
    // run, so the test relies on the same picture and options giving the same bytes each time.
    capped.maxBytes = whole->size();
    auto atCap = ImageDestination::encode(picture, ImageFormat::png, capped);
    ASSERT_TRUE(atCap) << atCap.error().message;
    // A cap that is not passed must leave no trace in the output.
    EXPECT_EQ(*atCap, *whole);
    // One byte less is the tightest cap that must fail, so an error of one in either direction is
    // caught.
    capped.maxBytes = whole->size() - 1;
    EXPECT_FALSE(ImageDestination::encode(picture, ImageFormat::png, capped));
}

}  // namespace vt::platform
