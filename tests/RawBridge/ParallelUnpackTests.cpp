// SPDX-License-Identifier: GPL-3.0-or-later
// The all-cores DNG unpack against the decoder library's own loaders: the same samples
// and the same sensor description for every DNG at hand, and the same outcome for
// damaged ones.
#include "RawBridge/CameraRawDecoder.h"
#include "RawBridge/MappedFile.h"
#include "SyntheticDng.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace vt {
namespace {

// Unpacks each DNG twice, with the all-cores unpack switched off and then on, and requires both
// runs to agree. unpack() does one run and copies its result into an Unpacked; expectSameUnpack()
// then compares two of them, outcome first, then sensor description, then samples. The switch is
// static state of CameraRawDecoder, so the runs must follow one another, and each run turns it
// back on. The cases are synthetic files, some with samples known from a formula, plus fixture
// files and damaged copies when these are present.
struct Unpacked {
    bool opened = false;
    bool unpacked = false;
    bool parallel = false;
    RawSensorData sensor;
    std::vector<uint16_t> samples;  // rawWidth x rawHeight x samplesPerPixel, pitch removed
};

// Callers should read the pixels from result.samples only: file and decoder are locals, so the
// pointer inside result.sensor may not outlive this call.
Unpacked unpack(const std::filesystem::path& path, bool parallel) {
    CameraRawDecoder::setParallelUnpackEnabled(parallel);
    Unpacked result;
    const std::optional<MappedFile> file = MappedFile::open(path.string());
    CameraRawDecoder decoder;
    // The short circuit keeps an unmapped file from being dereferenced; a missing path simply
    // gives opened = false, and unpack() is then not attempted.
    result.opened = file && decoder.open(*file);
    result.unpacked = result.opened && decoder.unpack();
    // Restored ahead of the early return, so that a failed unpack does not leave the switch off
    // for later tests in the process.
    CameraRawDecoder::setParallelUnpackEnabled(true);
    // After a failure parallel stays false and the samples stay empty, so a case that cannot be
    // unpacked has to be listed with parallel = false.
    if (!result.unpacked) return result;
    result.parallel = decoder.unpackedInParallel();
    result.sensor = decoder.sensorData();
    const RawSensorData& s = result.sensor;
    const size_t rowLength = size_t(s.rawWidth) * size_t(s.samplesPerPixel);
    for (int32_t y = 0; y < s.rawHeight; ++y) {
        // rowPitch counts 16-bit samples, not bytes. With a pitch of 136 and rows of 130 samples,
        // row 2 starts at sample 272 and the last 6 of each row are skipped.
        const uint16_t* row = s.samples + size_t(y) * s.rowPitch;
        result.samples.insert(result.samples.end(), row, row + rowLength);
    }
    return result;
}

void expectSameRect(const RawRect& a, const RawRect& b, const std::string& what) {
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
}

// The ASSERTs guard what the later lines index or dereference. A failing one returns from this
// helper only, so the caller still goes on to its next file.
void expectSameUnpack(const Unpacked& library, const Unpacked& ours, const std::string& what) {
    ASSERT_EQ(library.opened, ours.opened) << what;
    ASSERT_EQ(library.unpacked, ours.unpacked) << what;
    // Failing at the same stage counts as agreement, and there is nothing further to compare.
    if (!library.unpacked) return;
    const RawSensorData& a = library.sensor;
    const RawSensorData& b = ours.sensor;
    EXPECT_EQ(a.rowPitch, b.rowPitch) << what;
    EXPECT_EQ(a.rawWidth, b.rawWidth) << what;
    EXPECT_EQ(a.rawHeight, b.rawHeight) << what;
    EXPECT_EQ(a.samplesPerPixel, b.samplesPerPixel) << what;
    EXPECT_EQ(a.layout, b.layout) << what;
    EXPECT_EQ(a.cfa, b.cfa) << what;
    EXPECT_EQ(a.cfaLevelIndex, b.cfaLevelIndex) << what;
    EXPECT_EQ(a.mosaic, b.mosaic) << what;
    expectSameRect(a.activeArea, b.activeArea, what);
    ASSERT_EQ(a.defaultCrop.has_value(), b.defaultCrop.has_value()) << what;
    if (a.defaultCrop) expectSameRect(*a.defaultCrop, *b.defaultCrop, what);
    EXPECT_EQ(a.rotated, b.rotated) << what;
    EXPECT_EQ(a.black.base, b.black.base) << what;
    EXPECT_EQ(a.black.perColour, b.black.perColour) << what;
    EXPECT_EQ(a.black.pattern, b.black.pattern) << what;
    EXPECT_EQ(a.white, b.white) << what;
    // Compared as bytes because a NaN coefficient is unequal to itself under ==, even when both
    // runs report the same one.
    EXPECT_EQ(std::memcmp(a.wbCoefficients.data(), b.wbCoefficients.data(), sizeof a.wbCoefficients), 0) << what;
    ASSERT_EQ(a.colourMatrices.size(), b.colourMatrices.size()) << what;
    for (size_t i = 0; i < a.colourMatrices.size(); ++i) {
        EXPECT_EQ(a.colourMatrices[i].illuminant, b.colourMatrices[i].illuminant) << what;
        EXPECT_EQ(a.colourMatrices[i].values, b.colourMatrices[i].values) << what;
    }
    ASSERT_EQ(library.samples.size(), ours.samples.size()) << what;
    // A plain truth check names the file on a mismatch instead of printing elements of both
    // vectors.
    EXPECT_TRUE(library.samples == ours.samples) << what;
}

TEST(ParallelUnpackTest, SamplesAndSensorFactsMatchTheLibraryLoaders) {
    test::TempDir dir;
    test::SyntheticDng uncompressed;
    uncompressed.width = 130;  // rows of several bands, and an odd width
    uncompressed.height = 97;
    uncompressed.blackLevel = 64;
    // Neighbouring samples differ strongly, so a shifted row or column shows up: x = 10, y = 5,
    // colour 0 gives 6195 % 4000 = 2195.
    uncompressed.sample = [](uint32_t x, uint32_t y, int colour) {
        return uint16_t((x * 131 + y * 977 + uint32_t(colour) * 51) % 4000);
    };
    uncompressed.write(dir / "uncompressed.dng");

    const auto fixtures = test::fixturesDir();
    const auto sample1 = fixtures / "hdrmerge-0.5+git20200117/sample1.dng";
    struct Case {
        std::filesystem::path path;
        bool parallel;  // whether the all-cores unpack applies
        std::function<uint16_t(uint32_t, uint32_t, int)> written = {};  // the samples, when known
    };
    std::vector<Case> cases = {{dir / "uncompressed.dng", true}};

    // Tiled lossless JPEG with each predictor and 1, 2 and 4 interleaved components, tiles
    // running past the right and bottom edges, smooth areas and full-range jumps.
    for (int components : {1, 2, 4}) {
        for (int predictor = 1; predictor <= 7; ++predictor) {
            test::SyntheticDng tiled;
            tiled.width = 100;
            tiled.height = 37;
            tiled.whiteLevel = 65535;
            tiled.sample = [](uint32_t x, uint32_t y, int colour) {
                // Unsigned arithmetic, so the products wrap at 32 bits in a defined way. Columns
                // 0, 9, 18 and so on take the top 16 bits; the others follow a gentle slope, for
                // example 1000 + 130 + 14 + 300 = 1444 at x = 10, y = 2, colour 1.
                const uint32_t hash = (x * 7919u + y * 104729u + uint32_t(colour) * 31337u) * 2654435761u;
                return uint16_t(x % 9 == 0 ? hash >> 16 : 1000 + x * 13 + y * 7 + uint32_t(colour) * 300);
            };
            tiled.losslessJpeg = test::SyntheticDng::LosslessJpegTiles{32, 16, components, predictor};
            // Both loop variables are in the name because all 21 files must exist side by side:
            // they are read only after the whole list is built.
            const auto path = dir / ("ljpeg-" + std::to_string(components) + "-" + std::to_string(predictor) + ".dng");
            tiled.write(path);
            // The generator captures nothing, so its copy stays usable after tiled is gone. It
            // lets the loop catch an error that both runs share.
            cases.push_back({path, true, tiled.sample});
        }
    }
    // Without this fixture only the 22 synthetic cases run.
    if (std::filesystem::exists(sample1)) {
        // Tiled lossless JPEG, 16 bits, 256 px tiles, two components per line.
        cases.push_back({sample1, true});
        cases.push_back({fixtures / "hdrmerge-0.5+git20200117/sample2.dng", true});
        // Image data stripped by the tool whose test file it is; and a three-sample linear DNG.
        cases.push_back({fixtures / "exiftool-12.57/DNG.dng", false});
        cases.push_back({fixtures / "exiv2-0.27.6/IMG_1361.dng", false});

        // Damaged copies of sample1: cut inside the tiles, and bytes overwritten inside
        // the entropy-coded data of several tiles.
        std::vector<uint8_t> bytes = test::readBytes(sample1);
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * 6 / 10));
        test::writeBytes(dir / "cut.dng", cut);
        std::vector<uint8_t> flipped = bytes;
        // 0xFF introduces a marker in JPEG data. Only 0xEF would become 0xFF when flipped with
        // 0x10, so that value becomes 0xEE instead and the damage stays an ordinary wrong byte.
        flipped[bytes.size() / 2] ^= flipped[bytes.size() / 2] == 0xEF ? 0x01 : 0x10;  // never a new 0xFF
        test::writeBytes(dir / "flipped.dng", flipped);
        // Four places are hit: for 7000 bytes they are 2333, 3333, 4333 and 5333, as 6333 is past
        // the limit of 6300. The pair 0xFF 0xC4 plants a Huffman table marker there. This edits
        // bytes itself, so the cut and flipped copies have to be taken first.
        for (size_t at = bytes.size() / 3; at < bytes.size() * 9 / 10; at += bytes.size() / 7) {
            bytes[at] ^= 0x5A;
            bytes[at + 1] = 0xFF;
            bytes[at + 2] = 0xC4;
        }
        test::writeBytes(dir / "corrupt.dng", bytes);
        cases.push_back({dir / "cut.dng", false});
        cases.push_back({dir / "corrupt.dng", false});
        cases.push_back({dir / "flipped.dng", false});
    }

    for (const Case& c : cases) {
        const Unpacked library = unpack(c.path, false);
        const Unpacked ours = unpack(c.path, true);
        EXPECT_FALSE(library.parallel) << c.path;
        // Shows that the intended path really ran; otherwise a silent fallback would compare the
        // library with itself.
        EXPECT_EQ(ours.parallel, c.parallel) << c.path;
        expectSameUnpack(library, ours, c.path.string());
        if (c.written && ours.unpacked) {
            const RawSensorData& s = ours.sensor;
            size_t wrong = 0;
            for (int32_t y = 0; y < s.rawHeight; ++y) {
                for (int32_t x = 0; x < s.rawWidth; ++x) {
                    // Picks the colour by row and column parity, counted from the raw corner: x =
                    // 5, y = 2 is entry 1. The sample index below relies on one sample per pixel.
                    const int colour = s.cfa[size_t((y & 1) * 2 + (x & 1))];
                    // Adds 1 for each mismatch, so a bad file gives one failure with a count
                    // rather than thousands of messages.
                    wrong += ours.samples[size_t(y) * size_t(s.rawWidth) + size_t(x)] != c.written(x, y, colour);
                }
            }
            EXPECT_EQ(wrong, 0u) << c.path;
        }
    }
}

}  // namespace
}  // namespace vt
