// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Export/PQEncoding.h"
#include "Develop/Export/ProxyExporter.h"
#include "Platform/Image/ImageSource.h"
#include "SyntheticDng.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cmath>
#include <memory>

namespace vt {
namespace {

// Checks the PQ transfer curve and the export of a raw file as a neutral HEIC proxy, in 8-bit SDR
// and 10-bit HDR. Evenly lit synthetic DNGs go through PBProxyExporter, and readHeif() opens the
// result with libheif to report size, colour tags and mean row levels. Since the sensor level is
// known as a fraction of white, the PQ code expected in the HDR output can be computed with
// pbPQEncode, which is itself checked against fixed signal levels. Failing exports are held to
// their error code, message and effect on the destination.
std::uint16_t pq16(double nits) { return std::uint16_t(std::lround(pbPQEncode(nits / 10000.0) * 65535.0)); }

TEST(PQEncodingTest, PlacesDiffuseWhiteAt203NitsAndRollsOffBelow1000) {
    // Published ST 2084 signal levels.
    EXPECT_NEAR(pbPQEncode(0.0100), 0.5081, 1e-4);  // 100 nits
    EXPECT_NEAR(pbPQEncode(0.0203), 0.5807, 1e-4);  // 203 nits
    EXPECT_NEAR(pbPQEncode(0.1000), 0.7518, 1e-4);  // 1000 nits
    EXPECT_EQ(pbPQEncode(1.0), 1.0);
    EXPECT_EQ(pbPQEncode(0.0), 0.0);

    struct Case {
        float linear;
        std::uint16_t low, high;
    };
    const std::uint16_t white = pq16(203.0);
    // Linear 1.0 is 203 nits, and the response is still straight at 850. 4.9 would be 4.9 · 203 =
    // 995 nits, which the roll-off may lower but not below 850; a huge value has to end between
    // 990 and 1000. Negative and NaN input give zero.
    for (const Case& c : {Case{1.0f, std::uint16_t(white - 1), std::uint16_t(white + 1)},
                          Case{850.0f / 203.0f, std::uint16_t(pq16(850.0) - 1), std::uint16_t(pq16(850.0) + 1)},
                          Case{4.9f, pq16(850.0), pq16(1000.0)}, Case{1e6f, pq16(990.0), pq16(1000.0)},
                          Case{-2.0f, 0, 0}, Case{NAN, 0, 0}}) {
        const float rgb[3] = {c.linear, c.linear, c.linear};
        std::uint16_t out[3];
        pbLinearRec709ToPQ16(rgb, out);
        for (std::uint16_t v : out) {
            EXPECT_GE(v, c.low) << c.linear;
            EXPECT_LE(v, c.high) << c.linear;
        }
    }
    // Pure Rec.709 red lands inside BT.2020: mostly red, some green and blue.
    const float red[3] = {1.0f, 0.0f, 0.0f};
    std::uint16_t out[3];
    pbLinearRec709ToPQ16(red, out);
    // The factors are the red column of the Rec.709 to BT.2020 matrix; the red output comes to 203
    // · 0.6274 = 127 nits before encoding.
    EXPECT_EQ(out[0], pq16(203.0 * 0.6274039));
    EXPECT_EQ(out[1], pq16(203.0 * 0.0690973));
    EXPECT_EQ(out[2], pq16(203.0 * 0.0163914));
}

struct HeifFile {
    int width = 0, height = 0, bits = 0;
    // -1 stays when the file has no nclx profile, so a missing tag cannot pass for a valid one.
    int primaries = -1, transfer = -1, matrix = -1, fullRange = -1;
    std::vector<int> rowMeans;  // mean green code per row, 10-bit
};

std::optional<HeifFile> readHeif(const std::filesystem::path& path) {
    // The smart pointers free the context and the handle on the early returns too.
    std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
    if (heif_context_read_from_file(ctx.get(), path.c_str(), nullptr).code != heif_error_Ok) return std::nullopt;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &raw).code != heif_error_Ok) return std::nullopt;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw, heif_image_handle_release);
    HeifFile f;
    f.width = heif_image_handle_get_width(handle.get());
    f.height = heif_image_handle_get_height(handle.get());
    f.bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle.get(), &nclx).code == heif_error_Ok && nclx) {
        f.primaries = nclx->color_primaries;
        f.transfer = nclx->transfer_characteristics;
        f.matrix = nclx->matrix_coefficients;
        f.fullRange = nclx->full_range_flag;
        heif_nclx_color_profile_free(nclx);
    }
    // Pixels are decoded for 10-bit files alone, so rowMeans stays empty for the SDR proxy.
    if (f.bits == 10) {
        heif_image* image = nullptr;
        if (heif_decode_image(handle.get(), &image, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, nullptr).code !=
            heif_error_Ok)
            return std::nullopt;
        int stride = 0;
        const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < f.height; ++y) {
            // stride counts bytes, so the row offset is applied before the cast to 16-bit samples.
            // The samples are little-endian, as the host has to be.
            const auto* row = reinterpret_cast<const std::uint16_t*>(plane + std::size_t(y) * stride);
            long sum = 0;
            for (int x = 0; x < f.width; ++x) sum += row[x * 3 + 1];
            f.rowMeans.push_back(int(sum / f.width));
        }
        heif_image_release(image);
    }
    return f;
}

class ProxyExporterTest : public ::testing::Test {
protected:
    std::filesystem::path writeDng(std::uint32_t width, std::uint32_t height, std::uint16_t level) {
        test::SyntheticDng dng;
        dng.width = width;
        dng.height = height;
        // A level of 1000 is thus a quarter of white, and 4000 is white itself.
        dng.whiteLevel = 4000;
        dng.sample = [level](std::uint32_t, std::uint32_t, int) { return level; };
        // The name holds just the level: a second file with the same level in one test would
        // replace the first.
        const auto path = dir / ("grey-" + std::to_string(level) + ".dng");
        dng.write(path);
        return path;
    }
    test::TempDir dir;
};

TEST_F(ProxyExporterTest, RefusesBadArgumentsWithoutTouchingTheDestination) {
    const auto dng = writeDng(64, 48, 1000);
    const auto existing = dir / "existing.heic";
    test::writeFile(existing, "keep");
    struct Case {
        std::filesystem::path url;
        std::string to;
        std::int64_t longEdge;
    };
    for (const Case& c : {Case{"", existing.string(), 100}, Case{dng, existing.string(), 0},
                          Case{dng, existing.string(), -5}, Case{dng, "", 100}}) {
        // A value the exporter must overwrite: refusals have to report 0 even though nothing was
        // produced.
        std::int64_t written = 77;
        PBProxyExportError error;
        EXPECT_FALSE(PBProxyExporter::exportNeutralProxy(c.url, c.to, c.longEdge, true, &written, &error));
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(error.message, "Invalid arguments");
        EXPECT_EQ(written, 0);
    }
    EXPECT_EQ(test::readFile(existing), "keep");
}

TEST_F(ProxyExporterTest, FailedExportsLeaveNoDestinationFile) {
    const auto notRaw = dir / "notes.dng";
    test::writeFile(notRaw, "not a camera file");
    const auto destination = dir / "proxy.heic";
    for (bool hdr : {false, true}) {
        // Written anew for both passes, because the failed export of the first one removes the
        // file.
        test::writeFile(destination, "stale");
        std::int64_t written = 77;
        PBProxyExportError error;
        EXPECT_FALSE(PBProxyExporter::exportNeutralProxy(notRaw, destination.string(), 256, hdr, &written, &error));
        EXPECT_EQ(error.code, 2);
        EXPECT_EQ(error.message, "LibRaw cannot decode the file");
        EXPECT_EQ(written, 0);
        EXPECT_FALSE(std::filesystem::exists(destination));
    }

    // A destination that cannot be written: code 4 with the route's message.
    const auto dng = writeDng(64, 48, 1000);
    // The parent folder is not created, so decoding succeeds and the failure comes at the write.
    const auto unwritable = dir / "missing-folder" / "proxy.heic";
    for (const auto& [hdr, message] : {std::pair{false, "Writing the HEIC (SDR) failed"},
                                       std::pair{true, "Writing the 10-bit PQ HEIC failed"}}) {
        PBProxyExportError error;
        EXPECT_FALSE(PBProxyExporter::exportNeutralProxy(dng, unwritable.string(), 256, hdr, nullptr, &error));
        EXPECT_EQ(error.code, 4);
        EXPECT_EQ(error.message, message);
        EXPECT_FALSE(std::filesystem::exists(unwritable));
    }
}

TEST_F(ProxyExporterTest, SDRProxyIsAnEightBitSRGBHeicAtTheLongEdge) {
    const auto dng = writeDng(128, 96, 1000);
    const auto destination = dir / "sdr.heic";
    std::int64_t written = 0;
    ASSERT_TRUE(PBProxyExporter::exportNeutralProxy(dng, destination.string(), 50, false, &written, nullptr));
    EXPECT_EQ(written, 50);  // half-size decode of 64 × 48, downscaled
    const auto file = readHeif(destination);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->width, 50);
    EXPECT_EQ(file->bits, 8);
    // In nclx numbering, primaries 1 are BT.709 and transfer 13 is sRGB.
    EXPECT_EQ(file->primaries, 1);
    EXPECT_EQ(file->transfer, 13);
}

TEST_F(ProxyExporterTest, HDRProxyIsTenBitPQInBT2020AcrossEveryBand) {
    // 1100 developed rows: bands of 512, 512 and 76 rows.
    const auto dng = writeDng(64, 2200, 1000);
    const auto destination = dir / "hdr.heic";
    std::int64_t written = 0;
    PBProxyExportError error;
    ASSERT_TRUE(PBProxyExporter::exportNeutralProxy(dng, destination.string(), 1100, true, &written, &error))
        << error.message;
    EXPECT_EQ(written, 1100);
    const auto file = readHeif(destination);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->width, 32);
    EXPECT_EQ(file->height, 1100);
    EXPECT_EQ(file->bits, 10);
    // In nclx numbering, primaries 9 are BT.2020, transfer 16 is PQ and matrix 9 is BT.2020
    // non-constant luminance.
    EXPECT_EQ(file->primaries, 9);
    EXPECT_EQ(file->transfer, 16);
    EXPECT_EQ(file->matrix, 9);
    EXPECT_EQ(file->fullRange, 1);
    // The neutral develop keeps scene-linear light: a quarter of the white level is a quarter
    // of diffuse white, in every band.
    const auto code10 = [](double nits) { return double(std::lround(pbPQEncode(nits / 10000.0) * 1023.0)); };
    // These rows are the first and last of each band, where an offset mistake would show. A
    // quarter of white is 203 / 4 = 50.75 nits; the margin of 2 codes leaves room for encoding and
    // rounding.
    for (int y : {0, 511, 512, 1023, 1024, 1099}) EXPECT_NEAR(file->rowMeans[y], code10(203.0 / 4), 2) << y;

    // Sensor white develops to linear 1.0: the 203-nit code.
    const auto brighter = writeDng(64, 48, 4000);
    // 64 exceeds the decoded long edge of 32, so there is nothing to scale down, and the frame has
    // 24 rows for the check at row 10.
    ASSERT_TRUE(PBProxyExporter::exportNeutralProxy(brighter, destination.string(), 64, true, &written, nullptr));
    const auto bright = readHeif(destination);
    ASSERT_TRUE(bright);
    EXPECT_NEAR(bright->rowMeans[10], code10(203.0), 2);
}

}  // namespace
}  // namespace vt
