// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/HalfFloat.h"
#include "Develop/Export/PQEncoding.h"
#include "Develop/Runners/DevelopRuntimeEffect.h"
#include "Platform/Image/ColorSpace.h"
#include "SkiaRaw/Render/DevelopedRGBA16Renderer.h"
#include "SkiaRaw/Save/DevelopedCopyNaming.h"
#include "SkiaRaw/Save/DevelopedSaveJob.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <tiffio.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vt {
namespace {

// A linear-light RGBA half image of one grey level with a brighter top row.
TextureRef greyImage(int w, int h, float level = 0.18f) {
    auto image = CPUTexture::make(w, h, PixelFormat::rgba16f);
    auto* px = image->pixels<std::uint16_t>();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float v = y == 0 ? level * 2 : level;
            std::uint16_t* p = px + (std::size_t(y) * w + x) * 4;
            p[0] = p[1] = p[2] = floatToHalfNearestEven(v);
            p[3] = floatToHalfNearestEven(1.0f);
        }
    }
    return image;
}

std::vector<std::uint8_t> wideProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

PBDevelopedRenderRequest renderRequest(int w, int h) {
    PBDevelopedRenderRequest r;
    r.source = greyImage(w, h);
    return r;
}

TEST(DevelopedCopyNaming, FirstFreeNameBesideThePhoto) {
    test::TempDir dir;
    const auto photo = dir / "DSC_1234.NEF";
    EXPECT_EQ(pbDevelopedURL(photo, "_dev", "tif"), dir / "DSC_1234_dev.tif");
    test::writeFile(dir / "DSC_1234_dev.tif", "x");
    EXPECT_EQ(pbDevelopedURL(photo, "_dev", "tif"), dir / "DSC_1234_dev 2.tif");
    test::writeFile(dir / "DSC_1234_dev 2.tif", "x");
    EXPECT_EQ(pbDevelopedURL(photo, "_dev", "tif"), dir / "DSC_1234_dev 3.tif");
    EXPECT_EQ(pbDevelopedURL(photo, "_dev_hdr", "heic"), dir / "DSC_1234_dev_hdr.heic");
    EXPECT_EQ(pbDevelopedURL(dir / "a.b.dng", "_dev", "tif"), dir / "a.b_dev.tif");
}

TEST(DevelopedRGBA16Renderer, SizeChecks) {
    EXPECT_FALSE(pbCheckedPixelCount(0, 10));
    EXPECT_FALSE(pbCheckedPixelCount(10, -1));
    EXPECT_EQ(pbCheckedPixelCount(3, 2), 6u);
    EXPECT_FALSE(pbCheckedPixelCount(std::int64_t(1) << 31, std::int64_t(1) << 31));
    EXPECT_FALSE(pbCheckedPixelCount(platform::kMaxPicturePixels + 1, 1));
    EXPECT_EQ(pbCheckedPixelCount(platform::kMaxPicturePixels, 1), std::size_t(platform::kMaxPicturePixels));
}

TEST(DevelopedRGBA16Renderer, ErrorsBeforeAnyWork) {
    std::vector<std::uint16_t> out(64);
    PBDevelopedRenderRequest empty;
    EXPECT_EQ(pbRenderDevelopedRGBA16(empty, out.data(), {}), "Empty image");
    auto r = renderRequest(2, 2);
    r.mode = PBDevelopedOutputMode::profileToSRGB;
    r.profile = {1, 2, 3};
    EXPECT_EQ(pbRenderDevelopedRGBA16(r, out.data(), {}), "Unreadable profile");
    r.profile.clear();
    EXPECT_EQ(pbRenderDevelopedRGBA16(r, nullptr, {}), "Save failed (no destination)");
}

TEST(DevelopedRGBA16Renderer, BandsReportProgressAndAlphaIsOpaque) {
    struct Case {
        int w, h;
        std::vector<float> progress;
    };
    for (const Case& c : {Case{3, 1, {0.9f}}, Case{2, 513, {0.9f * 512 / 513, 0.9f}}}) {
        for (auto mode : {PBDevelopedOutputMode::asDeveloped, PBDevelopedOutputMode::hdrPQ}) {
            auto r = renderRequest(c.w, c.h);
            r.mode = mode;
            std::vector<std::uint16_t> out(std::size_t(c.w) * c.h * 4, 7);
            std::vector<float> seen;
            ASSERT_EQ(pbRenderDevelopedRGBA16(r, out.data(), [&](float v) { seen.push_back(v); }), "");
            ASSERT_EQ(seen.size(), c.progress.size());
            for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], c.progress[i], 1e-6);
            for (std::size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 65535);
            // The brighter top row stays brighter: rows land where they belong.
            if (c.h > 1) {
                EXPECT_GT(out[0], out[out.size() - 4]);
            }
        }
    }
}

TEST(DevelopedRGBA16Renderer, FilmEnginePassIsBottomUpAndSkippedForHDR) {
    for (auto mode : {PBDevelopedOutputMode::asDeveloped, PBDevelopedOutputMode::hdrPQ}) {
        auto r = renderRequest(2, 3);
        r.mode = mode;
        r.plugin = "com.test.film";
        int calls = 0;
        r.render = [&](const std::string& id, float* rgba, int w, int h, const ValueMap&) -> std::optional<std::string> {
            ++calls;
            EXPECT_EQ(id, "com.test.film");
            EXPECT_EQ(w, 2);
            EXPECT_EQ(h, 3);
            // The first float row is the bottom of the picture.
            for (int i = 0; i < w * h * 4; ++i) rgba[i] = i < w * 4 ? 1.0f : 0.25f;
            return std::nullopt;
        };
        std::vector<std::uint16_t> out(2 * 3 * 4);
        std::vector<float> seen;
        ASSERT_EQ(pbRenderDevelopedRGBA16(r, out.data(), [&](float v) { seen.push_back(v); }), "");
        if (mode == PBDevelopedOutputMode::hdrPQ) {
            EXPECT_EQ(calls, 0);
            continue;
        }
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen.back(), 0.97f);
        EXPECT_EQ(out[0], 16384);                    // top row
        EXPECT_EQ(out[2 * 2 * 4], 65535);            // bottom row
        EXPECT_EQ(out[2 * 2 * 4 + 3], 65535);
    }
    auto r = renderRequest(2, 2);
    r.plugin = "p";
    for (const auto& [error, message] : {std::pair<std::string, std::string>{"boom", "OFX: boom"},
                                         std::pair<std::string, std::string>{"", "OFX: render failed"}}) {
        r.render = [error](const std::string&, float*, int, int, const ValueMap&) {
            return std::optional<std::string>(error);
        };
        std::vector<std::uint16_t> out(16);
        EXPECT_EQ(pbRenderDevelopedRGBA16(r, out.data(), {}), message);
    }
}

TEST(DevelopedRGBA16Renderer, DiffuseWhiteGetsItsPQCode) {
    // 1.0 is 203 nits: PQ(0.0203) ≈ 0.58069 of full scale.
    const float white[3] = {1.0f, 1.0f, 1.0f};
    std::uint16_t out[3];
    pbLinearRec709ToPQ16(white, out);
    for (std::uint16_t v : out) EXPECT_EQ(v, 38055);
}

struct SaveFixture : ::testing::Test {
    test::TempDir dir;

    PBDevelopedSaveJob job(int mode, const std::string& output) {
        PBDevelopedSaveJob j;
        j.snapshot.source = greyImage(8, 6);
        j.snapshot.effect = pbDevelopRuntimeEffect();
        j.mode = mode;
        j.photo = dir / "IMG_0001.CR3";
        j.output = dir / output;
        return j;
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct TiffFacts {
    std::uint16_t bits = 0, samples = 0, compression = 0;
    std::string icc;
    std::vector<std::uint16_t> row0;
};

TiffFacts readTiff(const std::filesystem::path& path) {
    TiffFacts f;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return f;
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &f.compression);
    std::uint32_t length = 0;
    void* data = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &length, &data)) f.icc.assign(static_cast<const char*>(data), length);
    f.row0.resize(TIFFScanlineSize(t) / 2);
    TIFFReadScanline(t, f.row0.data(), 0, 0);
    TIFFClose(t);
    return f;
}

TEST_F(SaveFixture, TIFFIsSixteenBitLZWWithTheProfileAndTheDevelopedValues) {
    const auto profile = wideProfile();
    auto j = job(0, "IMG_0001_dev.tif");
    j.snapshot.profile = profile;
    const auto result = pbRunDevelopedSave(j, {});
    ASSERT_EQ(result.message, "Saved: IMG_0001_dev.tif");
    const TiffFacts f = readTiff(dir / "IMG_0001_dev.tif");
    EXPECT_EQ(f.bits, 16);
    EXPECT_EQ(f.samples, 3);
    EXPECT_EQ(f.compression, COMPRESSION_LZW);
    EXPECT_EQ(f.icc, std::string(profile.begin(), profile.end()));

    PBDevelopedRenderRequest r;
    r.source = j.snapshot.source;
    std::vector<std::uint16_t> expected(8 * 6 * 4);
    ASSERT_EQ(pbRenderDevelopedRGBA16(r, expected.data(), {}), "");
    ASSERT_EQ(f.row0.size(), 8u * 3);
    for (int x = 0; x < 8; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(f.row0[x * 3 + c], expected[x * 4 + c]);

    // Mode 1 converts to sRGB and says so; no profile at all is tagged sRGB too.
    auto srgb = job(1, "IMG_0001_dev 2.tif");
    srgb.snapshot.profile = profile;
    ASSERT_EQ(pbRunDevelopedSave(srgb, {}).message, "Saved: IMG_0001_dev 2.tif");
    ASSERT_EQ(pbRunDevelopedSave(job(0, "IMG_0001_dev 3.tif"), {}).message, "Saved: IMG_0001_dev 3.tif");
    for (const char* name : {"IMG_0001_dev 2.tif", "IMG_0001_dev 3.tif"}) {
        const std::string icc = readTiff(dir / name).icc;
        ASSERT_FALSE(icc.empty()) << name;
        EXPECT_TRUE(platform::ColorSpace::fromICC(icc).isSRGB()) << name;
    }
    EXPECT_NE(readTiff(dir / "IMG_0001_dev 2.tif").row0, f.row0);
}

TEST_F(SaveFixture, ANameTakenMeanwhileIsNeverReplaced) {
    test::writeFile(dir / "IMG_0001_dev.tif", "someone else's");
    const auto result = pbRunDevelopedSave(job(1, "IMG_0001_dev.tif"), {});
    EXPECT_EQ(result.message, "Saved: IMG_0001_dev 2.tif");
    EXPECT_EQ(result.written, dir / "IMG_0001_dev 2.tif");
    std::ifstream in(dir / "IMG_0001_dev.tif");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
    EXPECT_EQ(entries(), (std::vector<std::string>{"IMG_0001_dev 2.tif", "IMG_0001_dev.tif"}));
}

TEST_F(SaveFixture, AFailedSaveLeavesNoFile) {
    auto failing = job(0, "IMG_0001_dev.tif");
    failing.snapshot.pluginIdentifier = "p";
    failing.snapshot.render = [](const std::string&, float*, int, int, const ValueMap&) {
        return std::optional<std::string>("boom");
    };
    float last = -1;
    EXPECT_EQ(pbRunDevelopedSave(failing, [&](float v) { last = v; }).message, "OFX: boom");
    EXPECT_LT(last, 1.0f);
    auto undecodable = job(0, "IMG_0001_dev.tif");
    undecodable.snapshot.source = nullptr;  // no file to decode afresh either
    EXPECT_EQ(pbRunDevelopedSave(undecodable, {}).message, "Save failed (decoding)");
    auto noEffect = job(0, "IMG_0001_dev.tif");
    noEffect.snapshot.effect = nullptr;
    EXPECT_EQ(pbRunDevelopedSave(noEffect, {}).message, "Save failed (decoding)");
    EXPECT_TRUE(entries().empty());
}

struct HeifFacts {
    int lumaBits = 0;
    int transfer = -1, primaries = -1, matrix = -1;
};

HeifFacts readHeif(const std::filesystem::path& path) {
    HeifFacts f;
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        f.lumaBits = heif_image_handle_get_luma_bits_per_pixel(handle);
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx) {
            f.transfer = nclx->transfer_characteristics;
            f.primaries = nclx->color_primaries;
            f.matrix = nclx->matrix_coefficients;
            heif_nclx_color_profile_free(nclx);
        }
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return f;
}

TEST_F(SaveFixture, HDRIsTenBitPQAndSaysWhenTheFilmLookIsLeftOut) {
    auto j = job(2, "IMG_0001_dev_hdr.heic");
    j.snapshot.pluginIdentifier = "com.test.film";
    bool called = false;
    j.snapshot.render = [&](const std::string&, float*, int, int, const ValueMap&) {
        called = true;
        return std::optional<std::string>();
    };
    float last = -1;
    const auto result = pbRunDevelopedSave(j, [&](float v) { last = v; });
    EXPECT_EQ(result.message, "Saved HDR: IMG_0001_dev_hdr.heic (without the film look)");
    EXPECT_FALSE(called);
    EXPECT_EQ(last, 1.0f);
    EXPECT_EQ(entries(), std::vector<std::string>{"IMG_0001_dev_hdr.heic"});
    const HeifFacts f = readHeif(dir / "IMG_0001_dev_hdr.heic");
    EXPECT_EQ(f.lumaBits, 10);
    EXPECT_EQ(f.transfer, heif_transfer_characteristic_ITU_R_BT_2100_0_PQ);
    EXPECT_EQ(f.primaries, heif_color_primaries_ITU_R_BT_2020_2_and_2100_0);
    EXPECT_EQ(f.matrix, heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance);
}

}  // namespace
}  // namespace vt
