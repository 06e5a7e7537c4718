// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Store/HEICLevelWriter.h"
#include "Platform/Image/ImageSource.h"
#include "HeifTestSupport.h"
#include "Platform/ImageTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <regex>
#include <thread>

namespace vt {
namespace {

using platform::PixelFormat;

// Writes picture levels to HEIC files in a temporary folder and reads them back through libheif or
// ImageSource, to check bit depth, colour description, orientation and fidelity. Failure tests
// start from a good level or a missing folder and check the returned error, the printed line and
// what is left on disk. printedBy captures standard output, where the 10-bit fallback announces
// itself, and hiddenFiles lists names beginning with a dot, the form temporary files take. The
// last test rewrites one level while a second thread keeps reading it.
template <class F>
std::string printedBy(F&& call) {
    // GoogleTest allows one capture of standard output at a time, so the callable must not call
    // printedBy itself.
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

std::vector<std::string> hiddenFiles(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // A temporary name starts with a dot, so an empty result means that no write left one
        // behind.
        if (!name.empty() && name[0] == '.') names.push_back(name);
    }
    return names;
}

TEST(HEICLevelWriterTests, TemporaryNameKeepsTheLevelNameAndIsFresh) {
    const auto a = temporaryLevelURL("/cache/abc/1024_x0badf00d.heic");
    const auto b = temporaryLevelURL("/cache/abc/1024_x0badf00d.heic");
    EXPECT_EQ(a.parent_path(), "/cache/abc");
    // regex_match must match the whole name: a dot, the level's name, then .tmp- and eight
    // uppercase hex digits, such as .1024_x0badf00d.heic.tmp-0A1B2C3D.
    EXPECT_TRUE(std::regex_match(a.filename().string(), std::regex(R"(\.1024_x0badf00d\.heic\.tmp-[0-9A-F]{8})")));
    // The same level asked for twice gives two names, so two writers of one level do not fill the
    // same temporary file.
    EXPECT_NE(a, b);
}

TEST(HEICLevelWriterTests, DepthChoiceFollowsLevelAndPicture) {
    test::TempDir dir;
    struct Case {
        Resolution level;
        PixelFormat format;
        int expectedBits;
    };
    // Ten bits need both a 16-bit picture and one of the two large levels. The tiny and small
    // cases fail the second condition, the last one the first.
    const Case cases[] = {
        {Resolution::large, PixelFormat::rgb16(), 10},
        {Resolution::medium, PixelFormat::rgba16(), 10},
        {Resolution::tiny, PixelFormat::rgb16(), 8},
        {Resolution::small, PixelFormat::rgb16(), 8},
        {Resolution::medium, PixelFormat::rgb8(), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(pixelSize(c.level)) + " px from " + std::to_string(c.format.bitsPerComponent) + " bits");
        // The name holds just the pixel size, so the last case writes its 8-bit level over the
        // 10-bit one that the second case left.
        const auto level = dir / (std::to_string(pixelSize(c.level)) + ".heic");
        const platform::Picture picture = test::makeTestPicture(pixelSize(c.level), pixelSize(c.level) / 2, c.format);
        // ASSERT_TRUE returns from the lambda alone, so after a failed write the loop body still
        // goes on to the checks below.
        std::string out = printedBy([&] { ASSERT_TRUE(writeLevel(picture, level, c.level, true).ok()); });
        // A refused 10-bit encode prints a line before falling back to 8 bits, so silence shows
        // that the depth was chosen and not fallen back to.
        EXPECT_EQ(out, "");
        const test::HeifFacts facts = test::inspectHeif(level);
        EXPECT_EQ(facts.lumaBits, c.expectedBits);
        // sRGB colour description; 10-bit levels carry no orientation, 8-bit ones do here.
        EXPECT_EQ(facts.primaries, heif_color_primaries_ITU_R_BT_709_5);
        EXPECT_EQ(facts.transfer, heif_transfer_characteristic_IEC_61966_2_1);
        EXPECT_EQ(facts.hasExif, c.expectedBits == 8);
        auto source = platform::ImageSource::open(level);
        ASSERT_TRUE(source.ok());
        auto decoded = source->decode();
        ASSERT_TRUE(decoded.ok());
        EXPECT_LT(test::meanAbsDiff(*decoded, picture), 3.0);
    }
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
}

TEST(HEICLevelWriterTests, OrientationIsRecordedOnlyWhenAsked) {
    test::TempDir dir;
    const platform::Picture picture = test::makeTestPicture(256, 128);
    // The two writes differ in the last argument alone, so any difference in the recorded
    // orientation comes from it.
    ASSERT_TRUE(writeLevel(picture, dir / "with.heic", Resolution::tiny, true).ok());
    ASSERT_TRUE(writeLevel(picture, dir / "without.heic", Resolution::tiny, false).ok());
    auto with = platform::ImageSource::open(dir / "with.heic");
    auto without = platform::ImageSource::open(dir / "without.heic");
    ASSERT_TRUE(with.ok() && without.ok());
    EXPECT_TRUE(with->properties().hasOrientation);
    // In EXIF, orientation 1 means that the pixels are already upright.
    EXPECT_EQ(with->properties().orientation, 1);
    EXPECT_FALSE(without->properties().hasOrientation);
}

// Luma PSNR of a written level against the picture it was made from, in dB.
double lumaPSNR(const platform::Picture& original, const platform::Picture& written) {
    double squares = 0;
    for (int y = 0; y < original.height(); ++y) {
        // Rows are read as 8-bit samples, so both pictures must have 8 bits per component, and the
        // written one must be at least as large as the original, whose size bounds the loops.
        const std::uint8_t* a = original.row(y);
        const std::uint8_t* b = written.row(y);
        // The channel counts are kept apart because one picture may carry a fourth channel that
        // the other lacks; each index steps by its own count.
        const int ca = original.channels(), cb = written.channels();
        for (int x = 0; x < original.width(); ++x) {
            // The weights add up to 1, so luma stays in 0 to 255 and 255 is the right peak for the
            // ratio below.
            const double la = 0.299 * a[ca * x] + 0.587 * a[ca * x + 1] + 0.114 * a[ca * x + 2];
            const double lb = 0.299 * b[cb * x] + 0.587 * b[cb * x + 1] + 0.114 * b[cb * x + 2];
            squares += (la - lb) * (la - lb);
        }
    }
    const double mean = squares / (double(original.width()) * original.height());
    // The floor on the mean avoids a division by zero: identical pictures give about 138 dB
    // instead of infinity.
    return 10.0 * std::log10(255.0 * 255.0 / std::max(mean, 1e-9));
}

// The encoder's speed settings for large levels must not cost what a photographer sees: a
// real photo's texture (asphalt grain, fern leaves) written at the two large levels comes back
// as close as quality 85 gives (about 54 dB; a visibly softer or blockier level is below 45).
TEST(HEICLevelWriterTests, LargeLevelsOfARealPhotoKeepItsDetail) {
    test::TempDir dir;
    auto source = platform::ImageSource::open(test::fixturesDir() / "pillow-9.4.0/xmp_test.jpg");
    ASSERT_TRUE(source.ok());
    for (Resolution level : {Resolution::large, Resolution::medium}) {
        SCOPED_TRACE(pixelSize(level));
        // The level is compared with this scaled picture, not with the full photo, so that scaling
        // loss does not count against the encoder.
        auto picture = source->thumbnail({.maxPixelSize = pixelSize(level)});
        ASSERT_TRUE(picture.ok());
        const auto file = dir / (std::to_string(pixelSize(level)) + ".heic");
        ASSERT_TRUE(writeLevel(*picture, file, level, false).ok());
        auto written = platform::ImageSource::open(file);
        ASSERT_TRUE(written.ok());
        auto decoded = written->decode(false);
        ASSERT_TRUE(decoded.ok());
        // lumaPSNR walks both pictures by the original's size, so a mismatch has to stop the test
        // before it reads past a row.
        ASSERT_EQ(decoded->width(), picture->width());
        ASSERT_EQ(decoded->height(), picture->height());
        // 50 dB means a mean squared luma error of 65025 / 100000, about 0.65, or roughly 0.8 of
        // one 8-bit step.
        EXPECT_GT(lumaPSNR(*picture, *decoded), 50.0);
    }
}

TEST(HEICLevelWriterTests, TenBitRefusalFallsBackWithItsLine) {
    test::TempDir dir;
    const platform::Picture deep = test::makeTestPicture(64, 32, PixelFormat::rgb16());
    // Starts as true so that the false checked below can come only from the call.
    bool written = true;
    // The folder "gone" is never created, so the encoded file has nowhere to go.
    const std::string out = printedBy([&] { written = writeHEIF10(deep, dir / "gone" / ".x.heic.tmp-1", Resolution::large); });
    EXPECT_FALSE(written);
    // rfind with position 0 is a prefix test. The reason inside the brackets is left open; only
    // the text on either side of it is fixed.
    EXPECT_EQ(out.rfind("⚠️ [Cache] 10-bit HEIF refused at 2048px (", 0), 0u) << out;
    EXPECT_NE(out.find(") — writing 8-bit\n"), std::string::npos);
    // Here the folder exists but the picture is not a 16-bit one: the result is false again, yet
    // without a line, as nothing was refused.
    EXPECT_EQ(printedBy([&] { EXPECT_FALSE(writeHEIF10(test::makeTestPicture(64, 32), dir / "t", Resolution::large)); }), "");
}

TEST(HEICLevelWriterTests, FailuresLeaveThePreviousLevelAndNoTemporaryFile) {
    test::TempDir dir;
    const platform::Picture picture = test::makeTestPicture(256, 128);
    const auto level = dir / "256.heic";
    ASSERT_TRUE(writeLevel(picture, level, Resolution::tiny, true).ok());
    // These bytes are the reference for the failures below, each of which must leave them
    // unchanged.
    const std::string before = test::readFile(level);

    // The image's folder went away: nothing can be created there.
    auto missing = writeLevel(picture, dir / "removed" / "256.heic", Resolution::tiny, true);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().cacheError(), CacheError::failedToCreateDestination);

    // Nothing to encode: the destination cannot be finalised.
    auto empty = writeLevel(platform::Picture(), level, Resolution::tiny, true);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(test::readFile(level), before);

    // A rename that fails reports errno in the system's domain and removes the temporary.
    const auto temporary = temporaryLevelURL(level);
    // The content need not be an image, because this step tests only the move to a folder that
    // does not exist.
    test::writeFile(temporary, "encoded bytes");
    auto renamed = commitLevelFile(temporary, dir / "removed" / "1024.heic");
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error().domain, LevelWriteError::Domain::posix);
    EXPECT_EQ(renamed.error().code, ENOENT);
    // The message names the target file without its folder and gives the error number; ENOENT is 2
    // on Linux, so it ends in "(errno 2)".
    EXPECT_EQ(renamed.error().message, "rename of 1024.heic failed (errno " + std::to_string(ENOENT) + ")");
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(test::readFile(level), before);
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
}

// Readers poll the level while it is rewritten: every read is a whole file, old or new.
TEST(HEICLevelWriterTests, ReaderNeverSeesAHalfWrittenLevel) {
    test::TempDir dir;
    const auto level = dir / "512.heic";
    // Both pictures are 512 pixels wide, so the reader's width check holds whichever of them it
    // meets.
    const platform::Picture first = test::makeSolidPicture(512, 384, 200, 30, 30);
    const platform::Picture second = test::makeSolidPicture(512, 384, 30, 30, 200);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, broken{0};
    std::thread reader([&] {
        while (!done.load()) {
            // The error_code overload does not throw on a file system error; an exception leaving
            // the thread's function would end the whole program.
            std::error_code ec;
            // Until the first write lands there is no file; such rounds are not counted as reads.
            if (!std::filesystem::exists(level, ec)) continue;
            auto source = platform::ImageSource::open(level);
            // An error from opening is carried over into a picture result, so the next check
            // covers a failed open and a failed decode alike.
            auto picture = source ? source->decode() : Result<platform::Picture>(source.error());
            if (!picture || picture->width() != 512) ++broken;
            ++reads;
        }
    });
    for (int i = 0; i < 12; ++i) {
        // Even rounds write the first picture and odd ones the second, so each write replaces
        // different content.
        ASSERT_TRUE(writeLevel(i % 2 ? second : first, level, Resolution::small, false).ok());
    }
    // The reader loops until it sees this flag, so it must be set before the join or the join
    // would never return.
    done = true;
    reader.join();
    // Without at least one read, the zero count of broken reads would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
}

}  // namespace
}  // namespace vt
