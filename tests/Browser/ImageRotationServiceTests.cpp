// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/ImageRotation/ImageRotationService.h"
#include "Metadata/OrientationService/ApplyOrientationToImage.h"
#include "Metadata/OrientationService/XMPOrientationService.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "PostedNotifications.h"
#include "UndoTestSupport.h"
#include "support/TestEnvironment.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::PictureBuffer;
using platform::PixelFormat;
using URL = fs::path;

// A picture whose every pixel differs from its neighbours, so a wrong turn shows.
platform::Picture pattern(int width, int height, PixelFormat format) {
    // Samples are width by height by channel. In 8 bits the sum wraps past 255, which is harmless
    // because both sides of a comparison come from the same values.
    auto buffer = PictureBuffer::allocate(width, height, format).value();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < format.channels; ++c) {
                const unsigned value = unsigned(x * 7 + y * 13 + c * 101 + (x * y) % 17);
                // Multiplying by 257 repeats the byte in both halves, and adding c then upsets
                // that for channels 1 and 2. At x = 0, y = 0, c = 1 the value is 101 and the
                // sample 101 * 257 + 1 = 25958. A detour through 8 bits would give back 25957, so
                // lost depth shows.
                if (format.bitsPerComponent == 16) buffer.row16(y)[x * format.channels + c] = std::uint16_t(value * 257u + c);
                else buffer.row(y)[x * format.channels + c] = std::uint8_t(value);
            }
        }
    }
    return std::move(buffer).freeze(platform::ColorSpace::sRGB());
}

// Returns void because ASSERT_TRUE needs that. A failed write marks the test as failed but leaves
// only this helper, so the caller runs on.
void writeImage(const URL& file, const platform::Picture& picture, platform::ImageFormat format) {
    ASSERT_TRUE(platform::ImageDestination::write(picture, file, format).ok());
}

// Works on a file that already holds its pixels, so it has to follow the call that writes the
// image.
void addExif(const URL& file, int orientation) {
    auto image = Exiv2::ImageFactory::open(file.string());
    // What is in the file has to be loaded first, since writeMetadata stores the whole set held in
    // memory.
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Plumbrook Test";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
    // The C++ type picks the Exif type that is written: 16 bits here for a short, 32 bits below
    // for the dimensions.
    exif["Exif.Image.Orientation"] = std::uint16_t(orientation);
    // The dimensions come from the file itself, so they are true before the turn and a test can
    // see whether rotate updates them.
    const auto properties = platform::ImageSource::open(file).value().properties();
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(properties.pixelWidth);
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(properties.pixelHeight);
    image->xmpData()["Xmp.dc.creator"] = "Tester";
    image->writeMetadata();
}

// Opens the file anew on each call and so reads what is on disk. A missing tag gives an empty
// string, which fails a comparison with any expected text.
std::string exifValue(const URL& file, const char* key) {
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    const auto found = image->exifData().findKey(Exiv2::ExifKey(key));
    return found == image->exifData().end() ? std::string() : found->toString();
}

// The XMP counterpart of exifValue, with the same empty string for a missing property.
std::string xmpValue(const URL& file, const char* key) {
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    const auto found = image->xmpData().findKey(Exiv2::XmpKey(key));
    return found == image->xmpData().end() ? std::string() : found->toString();
}

// A JPEG with the 4:2:2 chroma sampling of camera files (16 x 8 pixel blocks groups).
void writeCameraJpeg(const URL& file, const platform::Picture& picture) {
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it. The standard handler ends the process on a fatal error, so no return codes are
    // checked here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = JDIMENSION(picture.width());
    info.image_height = JDIMENSION(picture.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space to be set, and fills in the sampling factors. The override below
    // therefore has to come after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    // Component 0 is luma. With 2 x 1 here and the default 1 x 1 for both chroma components, one
    // coded unit covers 16 x 8 pixels.
    info.comp_info[0].h_samp_factor = 2;
    info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    // The library advances next_scanline itself as rows are written, so the loop has no counter of
    // its own.
    while (info.next_scanline < info.image_height) {
        // The libjpeg interface takes rows without const although it only reads them when
        // compressing.
        JSAMPROW row = const_cast<JSAMPROW>(picture.row(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Writes out the remaining buffered data, so it has to run before the file is closed.
    // Destroying the compressor does not close the file.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
}

// Every component's DCT blocks, read without decoding.
struct Coefficients {
    struct Component {
        // Counted in 8 x 8 blocks of this component, so subsampled chroma has fewer than luma. A
        // 4000 x 3000 picture from writeCameraJpeg has 500 x 375 luma blocks and 250 x 375 chroma
        // blocks.
        int blocksWide = 0, blocksHigh = 0;
        std::vector<JCOEF> values;  // 64 per block, row by row
        // k is row * 8 + column inside the block. With blocksWide = 500, at(2, 1, 3) reads index
        // (1 * 500 + 2) * 64 + 3 = 32131. Nothing is range checked.
        JCOEF at(int bx, int by, int k) const { return values[(std::size_t(by) * blocksWide + bx) * 64 + k]; }
    };
    std::vector<Component> components;
};

Coefficients readCoefficients(const URL& file) {
    Coefficients result;
    FILE* in = std::fopen(file.c_str(), "rb");
    // A file that cannot be opened gives a result without components.
    if (!in) return result;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    jpeg_read_header(&info, TRUE);
    // Undoes only the entropy coding and gives the quantized integers as stored. A decoded picture
    // would add rounding and could not prove that a turn was lossless.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        Coefficients::Component out;
        // These sizes leave out the dummy blocks that pad the last coded unit, so only blocks
        // belonging to the picture are compared.
        out.blocksWide = int(component.width_in_blocks);
        out.blocksHigh = int(component.height_in_blocks);
        for (int by = 0; by < out.blocksHigh; ++by) {
            // Asks for one block row, read only. The returned pointer is good only until the next
            // access to the array, so the row is copied at once.
            JBLOCKARRAY row = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[c],
                                                              JDIMENSION(by), 1, FALSE);
            for (int bx = 0; bx < out.blocksWide; ++bx)
                out.values.insert(out.values.end(), row[0][bx], row[0][bx] + 64);
        }
        result.components.push_back(std::move(out));
    }
    // Releases the coefficient arrays, which belong to the decompressor. Everything needed has
    // been copied into result by now.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    return result;
}

// Mean absolute sample difference of two 8-bit pictures; far off when their sizes differ.
double meanDifference(const platform::Picture& a, const platform::Picture& b) {
    // 255 is the largest mean that 8-bit samples can reach, so a wrong size fails any sensible
    // limit. The check also keeps the loops below inside both pictures.
    if (a.width() != b.width() || a.height() != b.height() || a.channels() != b.channels()) return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * a.channels(); ++x) sum += std::abs(int(a.row(y)[x]) - int(b.row(y)[x]));
    // Divides by the number of samples, not pixels, so the result stays on the 0 to 255 scale
    // whatever the channel count.
    return sum / (double(a.width()) * a.height() * a.channels());
}

// Gives each test its own directory and a set of services that do nothing but log their calls in
// order. Tests hand services to an ImageRotationService and compare calls afterwards.
class ImageRotationTest : public testing::Test {
protected:
    void SetUp() override {
        // Makes the test's thread the main one, so that the tests can run queued main-thread work
        // themselves by calling drain.
        platform::MainQueue::adoptCurrentThreadAsMain();
        services.suspendWatch = [this](const URL& url) { note("suspend " + url.filename().string()); };
        services.resumeWatch = [this](const URL& url) { note("resume " + url.filename().string()); };
        services.invalidateCache = [this](const URL& url) { note("invalidate " + url.filename().string()); };
    }
    // Runs what is still queued while the fixture exists; the service callbacks hold a pointer to
    // it.
    void TearDown() override { platform::MainQueue::drain(); }

    void note(const std::string& call) {
        // Rotations may run on several threads, as in the test with two at once, and each of them
        // reports here.
        std::lock_guard guard(callsLock);
        calls.push_back(call);
    }

    // Sorted because directory iteration has no fixed order. Hidden names are included, so a
    // staging file left behind shows up in the comparison.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
    ImageRotationService::Services services;
    std::mutex callsLock;
    std::vector<std::string> calls;
};

TEST_F(ImageRotationTest, AJpegTurnsLosslesslyAndKeepsItsMetadata) {
    const URL file = dir / "big.jpg";
    // 4000 = 250 * 16 and 3000 = 375 * 8, so the picture consists of whole coded units and can be
    // turned without touching a partial edge.
    writeCameraJpeg(file, pattern(4000, 3000, PixelFormat::rgb8()));
    addExif(file, 1);
    // Has to be read now, since rotate changes this same file.
    const Coefficients before = readCoefficients(file);
    // A leftover of an interrupted run.
    test::writeFile(dir / ".__temp_rotation__big.jpg", "leftover");
    // Both recorders have to exist before rotate runs in order to catch its notifications.
    test::PostedNotifications requested("ImageRotationRequested");
    test::PostedNotifications changed("ImageRotationChanged");

    Result<void, ImageRotationService::RotationError> result;
    const auto lines = test::bufferedLogLines([&] { result = ImageRotationService(services).rotate(file, ImageRotationService::Direction::clockwise); });
    ASSERT_TRUE(result.ok());

    const auto properties = platform::ImageSource::open(file).value().properties();
    EXPECT_EQ(properties.format, platform::ImageFormat::jpeg);
    EXPECT_EQ(std::pair(properties.pixelWidth, properties.pixelHeight), std::pair(3000, 4000));
    EXPECT_EQ(exifValue(file, "Exif.Image.Make"), "Plumbrook Test");
    EXPECT_EQ(exifValue(file, "Exif.Photo.DateTimeOriginal"), "2024:05:06 07:08:09");
    EXPECT_EQ(exifValue(file, "Exif.Photo.PixelXDimension"), "3000");
    EXPECT_EQ(exifValue(file, "Exif.Photo.PixelYDimension"), "4000");
    // The turn is in the pixels, so the tag has to say upright; anything else would turn the
    // picture again in a viewer.
    EXPECT_EQ(exifValue(file, "Exif.Image.Orientation"), "1");
    EXPECT_EQ(xmpValue(file, "Xmp.dc.creator"), "Tester");
    // Neither the planted leftover nor a staging file of this run may remain beside the picture.
    EXPECT_EQ(listing(), std::vector<std::string>{"big.jpg"});

    // A clockwise turn moves block (bx, by) to (rows - 1 - by, bx) and transposes it; the
    // coefficients themselves keep their magnitudes (odd frequencies change sign).
    const Coefficients after = readCoefficients(file);
    // The counts and block sizes are asserted, not just expected, because the loops below index
    // into both sides with them.
    ASSERT_EQ(after.components.size(), before.components.size());
    for (std::size_t c = 0; c < before.components.size(); ++c) {
        const auto& in = before.components[c];
        const auto& out = after.components[c];
        ASSERT_EQ(out.blocksWide, in.blocksHigh);
        ASSERT_EQ(out.blocksHigh, in.blocksWide);
        // Mismatches are counted and reported once per component, since the luma alone has 500 *
        // 375 * 64 = 12,000,000 coefficients to compare.
        std::size_t mismatches = 0;
        // For luma, blocksHigh is 375, so block (0, 0) is looked up at (374, 0). Within the block,
        // row v and column u trade places: index 1 (v = 0, u = 1) is compared with index 8.
        for (int by = 0; by < in.blocksHigh; ++by)
            for (int bx = 0; bx < in.blocksWide; ++bx)
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u)
                        if (std::abs(in.at(bx, by, v * 8 + u)) != std::abs(out.at(in.blocksHigh - 1 - by, bx, u * 8 + v)))
                            ++mismatches;
        EXPECT_EQ(mismatches, 0u) << "component " << c;
    }

    // Runs the queued main-thread work before the recorded notifications are compared.
    platform::MainQueue::drain();
    EXPECT_EQ(requested.texts(), std::vector<std::string>{"imageURL=" + file.string() + "; quarterTurns=1"});
    EXPECT_EQ(changed.texts(), std::vector<std::string>{"imageURL=" + file.string()});
    // The order matters: watching stops before the file changes, and the cached data is dropped
    // before watching starts again.
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend big.jpg", "invalidate big.jpg", "resume big.jpg"}));
    const auto rotationLines = test::linesWith(lines, "ROTATION");
    // Exactly a start and a completion line; a failure or a second attempt would add another.
    ASSERT_EQ(rotationLines.size(), 2u);
    EXPECT_NE(rotationLines[0].find("] ROTATION START: big.jpg (CW)"), std::string::npos);
    EXPECT_NE(rotationLines[1].find("] ROTATION COMPLETED: big.jpg (cache: regenerated)"), std::string::npos);
}

TEST_F(ImageRotationTest, TheFileOrientationIsFoldedIntoThePixels) {
    // Orientation 6 shows the stored pixels turned clockwise; a counter-clockwise turn of that
    // leaves exactly the stored pixels, now marked upright.
    const URL file = dir / "turned.jpg";
    // Both sides are multiples of 16, so there are no partial blocks, unlike in the second half of
    // this test.
    writeImage(file, pattern(64, 32, PixelFormat::rgb8()), platform::ImageFormat::jpeg);
    addExif(file, 6);
    const auto pixelsBefore = platform::ImageSource::open(file).value().decode().value();
    ASSERT_TRUE(ImageRotationService(services).rotate(file, ImageRotationService::Direction::counterClockwise).ok());
    const auto source = platform::ImageSource::open(file).value();
    // Stored as 64 x 32, shown as 32 x 64 under orientation 6, and back to 64 x 32 after the
    // counter-clockwise turn.
    EXPECT_EQ(std::pair(source.properties().pixelWidth, source.properties().pixelHeight), std::pair(64, 32));
    EXPECT_EQ(exifValue(file, "Exif.Image.Orientation"), "1");
    // An exact comparison with no tolerance, unlike the mean difference used for the sidecar
    // cases.
    EXPECT_TRUE(source.decode().value().samePixels(pixelsBefore));

    // Edges that are not whole blocks: the picture is encoded again rather than trimmed.
    const URL odd = dir / "odd.jpg";
    // 100 = 12 * 8 + 4 and 75 = 9 * 8 + 3, so neither side ends on a block boundary.
    writeImage(odd, pattern(100, 75, PixelFormat::rgb8()), platform::ImageFormat::jpeg);
    addExif(odd, 1);
    ASSERT_TRUE(ImageRotationService(services).rotate(odd, ImageRotationService::Direction::clockwise).ok());
    const auto oddProperties = platform::ImageSource::open(odd).value().properties();
    // The full 75 and 100 show that no partial block was cut off, which would have left 72 or 96.
    EXPECT_EQ(std::pair(oddProperties.pixelWidth, oddProperties.pixelHeight), std::pair(75, 100));
    EXPECT_EQ(exifValue(odd, "Exif.Image.Make"), "Plumbrook Test");
    EXPECT_EQ(exifValue(odd, "Exif.Photo.PixelXDimension"), "75");
}

TEST_F(ImageRotationTest, ASidecarOrientationKeepsOnlyItsOwnChangeOverTheTurnedFile) {
    // Other tools copy the file's orientation into the sidecar; the browser's rotate writes one
    // that differs. After the file turn the photo shows what it showed before, turned once.
    struct Case {
        int file;
        int sidecar;
        // Empty means that the sidecar no longer states an orientation.
        std::optional<int> sidecarAfter;
    };
    // Count clockwise quarter turns: 1 is 0, 6 is 1, 3 is 2 and 8 is 3. What stays in the sidecar
    // is its own turns minus the file's, modulo 4. For {3, 6} that is 1 - 2 = -1, the same as 3
    // turns, hence 8. Equal values leave 0, and the entry goes.
    const Case cases[] = {{6, 6, std::nullopt}, {3, 3, std::nullopt}, {6, 1, 8}, {3, 6, 8}, {1, 8, 8}};
    auto& orientations = XMPOrientationService::shared();
    // Combines the stored pixels with the effective orientation, so the picture before and after
    // can be compared however the turn is split between file and sidecar.
    auto shown = [&](const URL& file) {
        const auto stored = platform::ImageSource::open(file).value().decode(false).value();
        const XMPOrientation effective = orientations.effectiveOrientation(file);
        return applyOrientationToImage(stored, effective.mirrored, effective.quarterTurnsCW).value();
    };
    for (const Case& c : cases) {
        // Names such as photo6-1 keep the cases apart in the one directory they share and name the
        // failing case in the messages.
        const std::string stem = "photo" + std::to_string(c.file) + "-" + std::to_string(c.sidecar);
        const URL file = dir / (stem + ".jpg");
        writeImage(file, pattern(64, 32, PixelFormat::rgb8()), platform::ImageFormat::jpeg);
        addExif(file, c.file);
        test::writeFile(dir / (stem + ".xmp"),
                        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                        "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                        "xmp:Rating=\"4\" tiff:Orientation=\"" +
                            std::to_string(c.sidecar) + "\"/></rdf:RDF></x:xmpmeta>");
        // Has to be taken before rotate, which changes both inputs of shown.
        const auto before = shown(file);

        ASSERT_TRUE(ImageRotationService(services).rotate(file, ImageRotationService::Direction::clockwise).ok());
        const auto after = orientations.xmpOrientation(file);
        EXPECT_EQ(after ? std::optional<int>(after->exifValue()) : std::nullopt, c.sidecarAfter) << stem;
        // Within the re-encoding's noise; a second turn moves the whole pattern.
        EXPECT_LT(meanDifference(shown(file), ImageRotationService::rotatedImage(before, 1).value()), 4.0) << stem;
        // Only the orientation may change in the sidecar; the rating written next to it has to
        // survive.
        EXPECT_NE(test::readFile(dir / (stem + ".xmp")).find("xmp:Rating=\"4\""), std::string::npos) << stem;
    }
}

TEST_F(ImageRotationTest, ASixteenBitTiffStaysSixteenBitWithExactPixels) {
    const URL file = dir / "deep.tif";
    const platform::Picture original = pattern(40, 20, PixelFormat::rgb16());
    platform::EncodeOptions sixteenBits;
    // Asked for explicitly so that the file on disk really starts with 16 bits per sample.
    sixteenBits.bitsPerComponent = 16;
    ASSERT_TRUE(platform::ImageDestination::write(original, file, platform::ImageFormat::tiff, sixteenBits).ok());
    // Orientation 1 adds no turn of its own, so the pixel mapping checked below is that of a
    // single clockwise turn.
    addExif(file, 1);
    ASSERT_TRUE(ImageRotationService(services).rotate(file, ImageRotationService::Direction::clockwise).ok());

    const auto source = platform::ImageSource::open(file).value();
    EXPECT_EQ(source.properties().format, platform::ImageFormat::tiff);
    EXPECT_EQ(source.properties().bitDepth, 16);
    const auto turned = source.decode().value();
    // Size and depth are asserted first because the loop reads 16-bit rows by these numbers. The
    // stored pixel (0, 0) is expected at (19, 0), and (39, 19) at (0, 39).
    ASSERT_EQ(std::pair(turned.width(), turned.height()), std::pair(20, 40));
    ASSERT_EQ(turned.bitsPerComponent(), 16);
    // Clockwise: the stored pixel (x, y) lands at (height - 1 - y, x).
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(turned.row16(x)[(19 - y) * 3 + c], original.row16(y)[x * 3 + c]) << x << "," << y;
    EXPECT_EQ(exifValue(file, "Exif.Image.Make"), "Plumbrook Test");
    EXPECT_EQ(listing(), std::vector<std::string>{"deep.tif"});
}

TEST_F(ImageRotationTest, AnAliasStaysAnAlias) {
    // A link alias: the file it points at is turned, the link stays.
    const URL origin = dir / "origin.jpg";
    writeImage(origin, pattern(64, 32, PixelFormat::rgb8()), platform::ImageFormat::jpeg);
    fs::create_symlink(origin, dir / "origin copy.jpg");
    ASSERT_TRUE(ImageRotationService(services).rotate(dir / "origin copy.jpg", ImageRotationService::Direction::clockwise).ok());
    // is_symlink looks at the link itself, so a regular file put in its place would fail here.
    EXPECT_TRUE(fs::is_symlink(dir / "origin copy.jpg"));
    EXPECT_EQ(platform::ImageSource::open(origin).value().properties().pixelWidth, 32);

    // A copy marked with its origin keeps the mark (where the file system keeps marks at all).
    const URL copy = dir / "origin copy 2.jpg";
    // Copied after the origin was turned, so the copy starts out 32 wide and 64 high. Its own turn
    // brings the width back to 64.
    fs::copy_file(origin, copy);
    // Without support for extended attributes the rest cannot be checked, and the test ends here
    // as passed.
    if (!platform::setExtendedAttribute(copy, "com.plumbrook.aliasOf", "origin.jpg").ok()) return;
    ASSERT_TRUE(ImageRotationService(services).rotate(copy, ImageRotationService::Direction::clockwise).ok());
    // Extended attributes belong to the file, not to its name. A new file moved into its place has
    // the mark only if it was carried over.
    EXPECT_EQ(platform::getExtendedAttribute(copy, "com.plumbrook.aliasOf").valueOr(""), "origin.jpg");
    EXPECT_EQ(platform::ImageSource::open(copy).value().properties().pixelWidth, 64);
}

TEST_F(ImageRotationTest, AFileThatIsNoImageIsLeftAloneAndTheRequestTakenBack) {
    const URL file = dir / "text.jpg";
    test::writeFile(file, "not a picture");
    test::PostedNotifications requested("ImageRotationRequested");
    test::PostedNotifications changed("ImageRotationChanged");
    Result<void, ImageRotationService::RotationError> result;
    const auto lines = test::bufferedLogLines([&] { result = ImageRotationService(services).rotate(file, ImageRotationService::Direction::clockwise); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ImageRotationService::RotationError::cannotReadImage);
    // The original bytes are still there, and the listing shows no staging file beside them.
    EXPECT_EQ(test::readFile(file), "not a picture");
    EXPECT_EQ(listing(), std::vector<std::string>{"text.jpg"});
    platform::MainQueue::drain();
    // The request goes out before the file is known to be unreadable. The second one, with -1,
    // cancels it: a listener that adds up the turns ends at 1 - 1 = 0.
    EXPECT_EQ(requested.texts(), (std::vector<std::string>{"imageURL=" + file.string() + "; quarterTurns=1",
                                                           "imageURL=" + file.string() + "; quarterTurns=-1"}));
    EXPECT_TRUE(changed.texts().empty());
    // Nothing changed, so no cache is dropped, but watching has to resume on the failure path too.
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend text.jpg", "resume text.jpg"}));
    const auto failed = test::linesWith(lines, "ROTATION FAILED");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].find("] ROTATION FAILED: Cannot read image"), std::string::npos);
}

TEST_F(ImageRotationTest, TwoRotationsOfOneFileAtOnceBothTakeEffect) {
    const URL file = dir / "twice.jpg";
    writeImage(file, pattern(64, 32, PixelFormat::rgb8()), platform::ImageFormat::jpeg);
    // One const service is shared by both threads, so rotate has to cope with overlapping calls
    // for the same file.
    const ImageRotationService service(services);
    std::vector<std::thread> threads;
    // Atomic because both threads may count at the same moment.
    std::atomic<int> succeeded{0};
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            if (service.rotate(file, ImageRotationService::Direction::clockwise).ok()) ++succeeded;
        });
    for (auto& thread : threads) thread.join();
    // Neither call may be turned away because the other is running.
    EXPECT_EQ(succeeded, 2);
    // Two turns lead from 64 x 32 through 32 x 64 back to 64 x 32. If one overwrote the other, the
    // size would be 32 x 64.
    const auto properties = platform::ImageSource::open(file).value().properties();
    EXPECT_EQ(std::pair(properties.pixelWidth, properties.pixelHeight), std::pair(64, 32));
    EXPECT_EQ(listing(), std::vector<std::string>{"twice.jpg"});
}

TEST_F(ImageRotationTest, StagingRemovesLeftoversButNeverFollowsALink) {
    const URL file = dir / "a.jpg";
    test::writeFile(dir / "victim.txt", "keep");
    // The link sits at exactly the staging name for a.jpg, so writing there without removing it
    // would go through to victim.txt.
    fs::create_symlink(dir / "victim.txt", dir / ".__temp_rotation__a.jpg");
    EXPECT_EQ(ImageRotationService::stagingURL(file), dir / ".__temp_rotation__a.jpg");
    EXPECT_EQ(test::readFile(dir / "victim.txt"), "keep");
    // The link is gone and its target remains. a.jpg is absent because the test never creates it;
    // stagingURL works from the path alone and creates nothing at the result.
    EXPECT_EQ(listing(), std::vector<std::string>{"victim.txt"});

    // Takes away just the owner's write bit, after which entries can be neither created nor
    // removed in the directory.
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
    const bool writable = ::access(dir.path().c_str(), W_OK) == 0;  // root writes anyway
    if (!writable) {
        // With an unwritable directory there is no usable staging place, which is reported as an
        // empty optional.
        EXPECT_EQ(ImageRotationService::stagingURL(file), std::nullopt);
    }
    // Given back so that the directory can be emptied and removed after the test.
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace vt
