// SPDX-License-Identifier: GPL-3.0-or-later
// The flat interface: argument checks, ownership and what non-RAW files give.
#include "RawBridge/RawBridge.h"
#include "SyntheticDng.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace vt {
namespace {

// Drives the flat functions for decoding, probing and previews with bad paths, non-RAW files, a
// small DNG and several threads. Failure shows as a null pointer or a probe result of 0, and
// leaves the caller's length untouched. The tests hold plain pointers, so an image has to go back
// through rawbridge_free_image and a preview through rawbridge_free_buffer.
TEST(RawBridgeTest, RejectsBadPathsWithoutOpeningAnything) {
    test::TempDir dir;
    // A real DNG whose name is not UTF-8: it exists, but the bridge must not open it.
    const std::string badName = (dir.path() / "caf\xE9.dng").string();
    test::SyntheticDng{}.write(badName);
    // If the file were missing, the null results below would prove nothing about the name check.
    ASSERT_TRUE(std::filesystem::exists(badName));

    // The cast gives all three entries one type; a bare nullptr would keep the list's type from
    // being deduced.
    for (const char* path : {static_cast<const char*>(nullptr), "", badName.c_str()}) {
        for (const int32_t half : {0, 1}) {
            EXPECT_EQ(rawbridge_decode(path, half), nullptr);
        }
        EXPECT_EQ(rawbridge_probe(path), 0);
        // An arbitrary start value, so that any write to length on failure is noticed.
        size_t length = 1234;
        EXPECT_EQ(rawbridge_extract_preview(path, &length), nullptr);
        EXPECT_EQ(length, 1234u);
    }
    rawbridge_free_image(nullptr);
    rawbridge_free_buffer(nullptr);
}

TEST(RawBridgeTest, NonRawFilesAreNoRawFiles) {
    test::TempDir dir;
    const auto text = dir / "notes.txt";
    test::writeFile(text, "not a camera file\n");
    const auto jpegPath = dir / "photo.jpg";
    std::vector<uint8_t> jpeg = test::makeJpeg(40, 30);
    std::vector<uint8_t> withTrailer = jpeg;
    // Sixteen bytes after the end-of-image marker; the preview must stop before them and equal the
    // jpeg vector, not the file.
    withTrailer.insert(withTrailer.end(), 16, 0x00);
    test::writeBytes(jpegPath, withTrailer);

    for (const auto& path : {text, jpegPath, dir / "missing.nef"}) {
        EXPECT_EQ(rawbridge_decode(path.c_str(), 0), nullptr) << path;
        EXPECT_EQ(rawbridge_probe(path.c_str()), 0) << path;
    }
    size_t length = 77;
    EXPECT_EQ(rawbridge_extract_preview(text.c_str(), &length), nullptr);
    EXPECT_EQ(length, 77u);

    // A plain JPEG is its own preview, through its end-of-image marker.
    uint8_t* data = rawbridge_extract_preview(jpegPath.c_str(), &length);
    ASSERT_NE(data, nullptr);
    // Comparing whole vectors checks the length as well as the contents.
    EXPECT_EQ(std::vector<uint8_t>(data, data + length), jpeg);
    rawbridge_free_buffer(data);
    // The length pointer may be null.
    data = rawbridge_extract_preview(jpegPath.c_str(), nullptr);
    EXPECT_NE(data, nullptr);
    rawbridge_free_buffer(data);
}

TEST(RawBridgeTest, RecordOwnsExactlyItsPixels) {
    test::TempDir dir;
    test::SyntheticDng dng;
    dng.width = 30;
    dng.height = 22;
    const auto path = dir / "small.dng";
    dng.write(path);
    EXPECT_EQ(rawbridge_probe(path.c_str()), 1);

    RawBridgeImage* image = rawbridge_decode(path.c_str(), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->channels, 3);
    EXPECT_EQ(image->width, 30);
    EXPECT_EQ(image->height, 22);
    // Every value of the buffer is readable and in range (the sanitizer build checks
    // the buffer's extent).
    const size_t count = size_t(image->width) * size_t(image->height) * 3;
    // 30 x 22 x 3 = 1980 floats. A NaN fails too, because it is not >= 0.
    for (size_t i = 0; i < count; ++i) {
        ASSERT_GE(image->pixels[i], 0.0f);
        ASSERT_LE(image->pixels[i], 64.0f);
    }
    rawbridge_free_image(image);
}

TEST(RawBridgeTest, DecodesOnManyThreadsAtOnce) {
    test::TempDir dir;
    test::SyntheticDng dng;
    dng.sample = [](uint32_t x, uint32_t y, int colour) { return uint16_t(200 + x * 20 + y * 7 + colour * 300); };
    const auto path = dir / "shared.dng";
    dng.write(path);
    RawBridgeImage* reference = rawbridge_decode(path.c_str(), 0);
    ASSERT_NE(reference, nullptr);
    const size_t count = size_t(reference->width) * size_t(reference->height) * 3;

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // 6 threads with 4 rounds make 24 decodes. The parity of t + round has three threads asking
    // for full size and three for half size in each round.
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop changes it while threads run; the rest is by
        // reference and outlives them thanks to the join.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                RawBridgeImage* image = rawbridge_decode(path.c_str(), (t + round) & 1);
                size_t length = 0;
                uint8_t* jpeg = rawbridge_extract_preview(path.c_str(), &length);
                // The null checks come first, and the width check before the pixels: count is the
                // full-size length, so a half-size image must not be compared over it. Half-size
                // results only have to be non-null.
                if (image == nullptr || jpeg == nullptr ||
                    (image->width == reference->width &&
                     !std::equal(image->pixels, image->pixels + count, reference->pixels))) {
                    ++mismatches;
                }
                rawbridge_free_image(image);
                rawbridge_free_buffer(jpeg);
            }
        });
    }
    // The threads read path and reference, so all must finish before the reference is freed.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    rawbridge_free_image(reference);
}

}  // namespace
}  // namespace vt
