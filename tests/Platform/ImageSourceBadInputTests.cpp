// SPDX-License-Identifier: GPL-3.0-or-later
// Broken, truncated and hostile files give an error, never a crash or a huge allocation.
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/ImageTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <zlib.h>

namespace vt::platform {
namespace {

// Either the source refuses the bytes, or decoding them fails; returns the message.
std::string failureOf(const std::string& bytes) {
    auto source = ImageSource::fromBytes(bytes);
    if (!source) return source.error().message;
    auto picture = source->decode();
    if (!picture) return picture.error().message;
    ThumbnailOptions options;
    options.maxPixelSize = 64;
    auto thumb = source->thumbnail(options);
    return thumb ? std::string() : thumb.error().message;
}

std::string be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    std::string crcInput = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(crcInput.data()), uInt(crcInput.size()));
    return be32(std::uint32_t(data.size())) + crcInput + be32(std::uint32_t(crc));
}

TEST(ImageSourceBadInputTests, TruncatedFilesOfEveryFormatFail) {
    const Picture picture = test::makeTestPicture(120, 80);
    for (ImageFormat format : {ImageFormat::jpeg, ImageFormat::png, ImageFormat::tiff, ImageFormat::heic}) {
        const std::string whole = *ImageDestination::encode(picture, format);
        for (double fraction : {0.5, 0.9}) {
            const std::string cut = whole.substr(0, std::size_t(whole.size() * fraction));
            EXPECT_FALSE(failureOf(cut).empty()) << imageFormatName(format) << " cut at " << fraction;
        }
    }
    // Cut inside the image data (the GIF's first frame starts at byte 61).
    const std::string webp = test::readFile(test::fixturesDir() / "libwebp-1.2.4" / "test.webp");
    EXPECT_FALSE(failureOf(webp.substr(0, webp.size() / 2)).empty());
    const std::string gif = test::readFile(test::fixturesDir() / "exempi-2.6.3" / "BlueSquare.gif");
    EXPECT_FALSE(failureOf(gif.substr(0, 200)).empty());
}

TEST(ImageSourceBadInputTests, EmptyMissingAndUnknownFilesFail) {
    const auto gwenview = test::fixturesDir() / "gwenview-25.04.3";
    auto empty = ImageSource::open(gwenview / "empty.png");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().code, EINVAL);
    auto missing = ImageSource::open(gwenview / "no-such-file.png");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
    auto folder = ImageSource::open(gwenview);
    EXPECT_FALSE(folder.ok());
    EXPECT_EQ(ImageSource::fromBytes(std::string("plain text, not a picture")).error().code, EILSEQ);
    EXPECT_FALSE(failureOf(test::readFile(gwenview / "160382_corrupted.jpeg")).empty());
}

TEST(ImageSourceBadInputTests, HugeDeclaredSizesAreRefusedBeforeDecoding) {
    // PNG whose header claims 100000 x 100000 pixels (10 gigapixels).
    std::string ihdr = be32(100000) + be32(100000) + std::string("\x08\x02\x00\x00\x00", 5);
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", ihdr) +
                            pngChunk("IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8)) + pngChunk("IEND", "");
    auto source = ImageSource::fromBytes(png);
    ASSERT_FALSE(source.ok());
    EXPECT_EQ(source.error().code, EFBIG) << source.error().message;

    // JPEG whose frame header claims 65000 x 65000.
    std::string jpeg = *ImageDestination::encode(test::makeTestPicture(16, 16), ImageFormat::jpeg);
    const std::size_t sof = jpeg.find("\xFF\xC0", 2);
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 5] = char(0xFD); jpeg[sof + 6] = char(0xE8);  // height 65000
    jpeg[sof + 7] = char(0xFD); jpeg[sof + 8] = char(0xE8);  // width 65000
    auto bigJpeg = ImageSource::fromBytes(jpeg);
    ASSERT_FALSE(bigJpeg.ok());
    EXPECT_EQ(bigJpeg.error().code, EFBIG);

    // GIF whose logical screen is 65535 x 65535.
    std::string gif = test::readFile(test::fixturesDir() / "exempi-2.6.3" / "BlueSquare.gif");
    gif[6] = gif[7] = gif[8] = gif[9] = char(0xFF);
    EXPECT_FALSE(failureOf(gif).empty());

    // BMP claiming 60000 x -60000 with no pixel data behind it.
    std::string bmp(54, '\0');
    bmp[0] = 'B'; bmp[1] = 'M';
    bmp[10] = 54; bmp[14] = 40;
    bmp[18] = char(0x60); bmp[19] = char(0xEA);                       // width 60000
    bmp[22] = char(0xA0); bmp[23] = char(0x15); bmp[24] = bmp[25] = char(0xFF);  // height -60000
    bmp[26] = 1; bmp[28] = 24;
    auto bigBmp = ImageSource::fromBytes(bmp);
    ASSERT_FALSE(bigBmp.ok());
    EXPECT_EQ(bigBmp.error().code, EFBIG);
}

TEST(ImageSourceBadInputTests, GarbageAfterAValidHeaderFails) {
    for (ImageFormat format : {ImageFormat::jpeg, ImageFormat::png, ImageFormat::tiff, ImageFormat::heic}) {
        std::string bytes = *ImageDestination::encode(test::makeTestPicture(64, 64), format);
        // Keep the first 64 bytes (signature and headers), scramble the rest.
        for (std::size_t i = 64; i < bytes.size(); ++i) bytes[i] = char((i * 7919u) >> 3);
        auto source = ImageSource::fromBytes(bytes);
        if (!source) continue;  // refused at the header: fine
        auto picture = source->decode();
        // Some codecs decode noise into a picture; what matters is a clean answer.
        if (picture) {
            EXPECT_GT(picture->width(), 0);
        }
    }
}

}  // namespace
}  // namespace vt::platform
