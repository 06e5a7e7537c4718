// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/EmbeddedPreviewFinder.h"
#include "RawBridge/JpegSpan.h"
#include "RawBridge/RawBridge.h"
#include "SyntheticDng.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vt {
namespace {

using Bytes = std::vector<uint8_t>;

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

// A little-endian TIFF assembled piece by piece; offsets are known as pieces are added.
class TiffBytes {
public:
    TiffBytes() : bytes_(8, 0) {
        bytes_[0] = bytes_[1] = 0x49;
        bytes_[2] = 0x2A;
    }

    uint32_t append(const Bytes& blob) {
        const size_t at = bytes_.size();
        bytes_.resize(at + blob.size());
        if (!blob.empty()) std::memcpy(bytes_.data() + at, blob.data(), blob.size());
        return uint32_t(at);
    }
    uint32_t appendIfd(const std::vector<Entry>& entries, uint32_t next = 0) {
        Bytes ifd;
        put16(ifd, uint16_t(entries.size()));
        for (const Entry& e : entries) {
            put16(ifd, e.tag);
            put16(ifd, e.type);
            put32(ifd, e.count);
            put32(ifd, e.value);
        }
        put32(ifd, next);
        return append(ifd);
    }
    void setFirstIfd(uint32_t offset) { patch32(4, offset); }
    void patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    const Bytes& bytes() const { return bytes_; }

private:
    static void put16(Bytes& b, uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    static void put32(Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    Bytes bytes_;
};

// Sensor data of many RAW formats: a lossless JPEG, here the biggest thing in the file.
Bytes losslessJpeg(size_t size) {
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 8, 0, 1, 0, 1, 1, 1, 0x11, 0};
    Bytes b(size, 0x55);
    std::memcpy(b.data(), head, sizeof head);
    b[size - 2] = 0xFF;
    b[size - 1] = 0xD9;
    return b;
}

std::optional<Bytes> preview(const Bytes& bytes) {
    const auto span = findEmbeddedPreview(bytes.data(), bytes.size());
    if (!span) return std::nullopt;
    return Bytes(bytes.begin() + ptrdiff_t(span->offset), bytes.begin() + ptrdiff_t(span->offset + span->length));
}

TEST(EmbeddedPreviewTest, SubIfdPreviewWinsOverTheIfd0Thumbnail) {
    test::TempDir dir;
    test::SyntheticDng dng;
    dng.thumbnailSize = 32;
    dng.previewSize = 160;
    const auto path = dir / "preview.dng";
    dng.write(path);

    size_t length = 0;
    uint8_t* data = rawbridge_extract_preview(path.c_str(), &length);
    ASSERT_NE(data, nullptr);
    const auto decoded = test::decodeJpeg(data, length);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 160);
    EXPECT_EQ(decoded->height, 160);
    // The buffer's header holds the length.
    uint64_t header = 0;
    std::memcpy(&header, data - 8, 8);
    EXPECT_EQ(header, length);
    rawbridge_free_buffer(data);
}

TEST(EmbeddedPreviewTest, ChoosesAmongTiffCandidates) {
    const Bytes small = test::makeJpeg(16, 16);
    const Bytes large = test::makeJpeg(96, 96);
    ASSERT_GT(large.size(), small.size() + 100);

    {   // JPEGInterchangeFormat thumbnail in IFD1, strip preview (compression 7) in a SubIFD.
        TiffBytes t;
        const uint32_t thumb = t.append(small);
        const uint32_t big = t.append(large);
        const uint32_t sub = t.appendIfd({{259, 3, 1, 7}, {273, 4, 1, big}, {279, 4, 1, uint32_t(large.size())}});
        const uint32_t ifd1 = t.appendIfd({{513, 4, 1, thumb}, {514, 4, 1, uint32_t(small.size())}});
        t.setFirstIfd(t.appendIfd({{330, 4, 1, sub}}, ifd1));
        EXPECT_EQ(preview(t.bytes()), large);
    }
    {   // A multi-strip JPEG is no candidate, and a lossless JPEG is never one: the
        // single-strip old-style JPEG (compression 6) wins although it is the smallest.
        TiffBytes t;
        const uint32_t jpeg = t.append(small);
        const uint32_t lossless = t.append(losslessJpeg(20000));
        const uint32_t big = t.append(large);
        // Were the strip counts ignored, this IFD would name the large JPEG exactly.
        const uint32_t multi = t.appendIfd({{259, 3, 1, 7}, {273, 4, 2, big}, {279, 4, 2, uint32_t(large.size())}});
        const uint32_t raw = t.appendIfd({{259, 3, 1, 7}, {273, 4, 1, lossless}, {279, 4, 1, 20000}});
        const uint32_t old = t.appendIfd({{259, 3, 1, 6}, {273, 4, 1, jpeg}, {279, 4, 1, uint32_t(small.size())}});
        const uint32_t subs = t.append(Bytes(12, 0));
        t.patch32(subs, multi);
        t.patch32(subs + 4, raw);
        t.patch32(subs + 8, old);
        t.setFirstIfd(t.appendIfd({{330, 4, 3, subs}}));
        EXPECT_EQ(preview(t.bytes()), small);
    }
    {   // A declared length past the end of the file is passed over; one longer than
        // its JPEG is returned whole; an IFD chain pointing back at itself ends.
        TiffBytes t;
        const uint32_t padded = t.append(small);
        t.append(Bytes(40, 0xAB));
        const uint32_t ifd = t.appendIfd({{513, 4, 1, padded}, {514, 4, 1, uint32_t(small.size() + 40)},
                                          {273, 4, 1, 8}, {279, 4, 1, 1u << 30}, {259, 3, 1, 7}});
        t.patch32(ifd + 2 + 12 * 5, ifd);  // next IFD = itself
        t.setFirstIfd(ifd);
        const auto found = preview(t.bytes());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->size(), small.size() + 40);
        EXPECT_TRUE(std::equal(small.begin(), small.end(), found->begin()));
    }
}

TEST(EmbeddedPreviewTest, ScansFilesWithoutTiffStructure) {
    const Bytes a = test::makeJpeg(24, 24);
    const Bytes b = test::makeJpeg(48, 48);
    {   // A plain JPEG ends at its end-of-image marker; what follows is not included.
        Bytes file = a;
        file.insert(file.end(), {0x00, 0x11, 0x22, 0x33, 0x44});
        EXPECT_EQ(preview(file), a);
    }
    {   // The largest of several, wherever it lies; equal lengths: the earlier one.
        Bytes file = {'F', 'U', 'J', 'I'};
        file.insert(file.end(), a.begin(), a.end());
        file.insert(file.end(), 100, 0xFF);
        file.insert(file.end(), b.begin(), b.end());
        file.insert(file.end(), b.begin(), b.end());
        const auto span = findEmbeddedPreview(file.data(), file.size());
        ASSERT_TRUE(span);
        EXPECT_EQ(span->offset, 4 + a.size() + 100);
        EXPECT_EQ(span->length, b.size());
    }
    {   // A TIFF whose candidates are all unusable falls back to the scan.
        TiffBytes t;
        t.append(a);
        t.setFirstIfd(t.appendIfd({{513, 4, 1, 9999999}, {514, 4, 1, 10}}));
        EXPECT_EQ(preview(t.bytes()), a);
    }
    EXPECT_FALSE(preview(Bytes{0xFF, 0xD8, 0xFF}));
    EXPECT_FALSE(preview(losslessJpeg(5000)));
    EXPECT_FALSE(preview(Bytes(5000, 0xFF)));
}

TEST(EmbeddedPreviewTest, JpegSpanChecksTheMarkerStructure) {
    const Bytes jpeg = test::makeJpeg(8, 8);
    EXPECT_TRUE(jpeg_span(jpeg.data(), jpeg.size(), 0, jpeg.size()).valid);
    EXPECT_EQ(jpeg_span(jpeg.data(), jpeg.size(), 0, jpeg.size()).length, jpeg.size());
    // The window must hold the end-of-image marker.
    EXPECT_FALSE(jpeg_span(jpeg.data(), jpeg.size(), 0, jpeg.size() - 1).valid);
    // Huge windows saturate at the end of the data.
    EXPECT_TRUE(jpeg_span(jpeg.data(), jpeg.size(), 0, UINT64_MAX).valid);

    // Hand-made streams: fill bytes before a marker, stuffed bytes and a restart marker
    // in the scan; a frame header is required.
    const Bytes withFrame = {0xFF, 0xD8, 0xFF, 0xFF, 0xC0, 0x00, 0x04, 0x08, 0x00, 0xFF, 0xDA, 0x00, 0x02,
                             0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56, 0xFF, 0xD9, 0xEE};
    const JpegSpanResult ok = jpeg_span(withFrame.data(), withFrame.size(), 0, withFrame.size());
    EXPECT_TRUE(ok.valid);
    EXPECT_EQ(ok.length, withFrame.size() - 1);
    Bytes noFrame = withFrame;
    noFrame[4] = 0xE1;  // an APP1 segment instead of the frame header
    EXPECT_FALSE(jpeg_span(noFrame.data(), noFrame.size(), 0, noFrame.size()).valid);
    Bytes badLength = withFrame;
    badLength[6] = 0x01;
    EXPECT_FALSE(jpeg_span(badLength.data(), badLength.size(), 0, badLength.size()).valid);
    EXPECT_FALSE(jpeg_span(withFrame.data(), withFrame.size(), 1, withFrame.size()).valid);
    EXPECT_FALSE(jpeg_span(withFrame.data(), 3, 0, 3).valid);
}

}  // namespace
}  // namespace vt
