// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/HalfFloat.h"
#include "SkiaRaw/FakeRawDecodeBackend.h"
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

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vt {
namespace {

// Up to here the neutral develop is the sRGB curve alone; above, the highlight shoulder bends it.
constexpr float kBelowTheShoulder = 0.85f;

// The source's colour at (x, y), linear.
float sourceValue(const TextureRef& image, int x, int y, int c) {
    // Pixels are four half floats each, in rows without padding. In an image 8 wide, green at (2,
    // 1) is value (1 × 8 + 2) × 4 + 1 = 41.
    return halfToFloat(image->pixels<std::uint16_t>()[(std::size_t(y) * image->width() + x) * 4 + c]);
}

// Builds an ICC profile in memory whose green primary lies well outside that of sRGB. Converting
// from it to sRGB therefore changes the numbers, and a copy that skipped the conversion would not
// match.
std::vector<std::uint8_t> wideProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile keeps its own copy of the curve, so the curve can go now. It was passed three
    // times but is one object and is freed once.
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    // With no buffer the call only reports the size needed; the second call fills the buffer.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Sets nothing but the source, so each test shows the mode, profile or plug-in it depends on.
PBDevelopedRenderRequest renderRequest(int w, int h) {
    PBDevelopedRenderRequest r;
    r.source = test::colourRamp(w, h, true);
    return r;
}

TEST(DevelopedCopyNaming, FirstFreeNameBesideThePhoto) {
    test::TempDir dir;
    const auto photo = dir / "DSC_1234.NEF";
    EXPECT_EQ(pbDevelopedURL(photo, "_dev", "tif"), dir / "DSC_1234_dev.tif");
    test::writeFile(dir / "DSC_1234_dev.tif", "x");
    EXPECT_EQ(pbDevelopedURL(photo, "_dev", "tif"), dir / "DSC_1234_dev 2.tif");
    test::writeFile(dir / "DSC_1234_dev 2.tif", "x");
    // Numbering starts at 2 after a space and goes up until a name is free.
    EXPECT_EQ(pbDevelopedURL(photo, "_dev", "tif"), dir / "DSC_1234_dev 3.tif");
    // Suffix and extension are part of the name looked for, so the TIFF copies already there do
    // not push this one to a number.
    EXPECT_EQ(pbDevelopedURL(photo, "_dev_hdr", "heic"), dir / "DSC_1234_dev_hdr.heic");
    // Only the last extension is dropped; the earlier dot stays in the name.
    EXPECT_EQ(pbDevelopedURL(dir / "a.b.dng", "_dev", "tif"), dir / "a.b_dev.tif");
}

TEST(DevelopedRGBA16Renderer, SizeChecks) {
    EXPECT_FALSE(pbCheckedPixelCount(0, 10));
    EXPECT_FALSE(pbCheckedPixelCount(10, -1));
    EXPECT_EQ(pbCheckedPixelCount(3, 2), 6u);
    // The product is 2^62, which still fits in 64 bits, but four channels for each pixel would
    // make 2^64 and wrap to 0. The count must be refused before it is used for a size.
    EXPECT_FALSE(pbCheckedPixelCount(std::int64_t(1) << 31, std::int64_t(1) << 31));
    EXPECT_FALSE(pbCheckedPixelCount(platform::kMaxPicturePixels + 1, 1));
    // The limit itself is allowed; one pixel more, as above, is not.
    EXPECT_EQ(pbCheckedPixelCount(platform::kMaxPicturePixels, 1), std::size_t(platform::kMaxPicturePixels));
}

TEST(DevelopedRGBA16Renderer, ErrorsBeforeAnyWork) {
    std::vector<std::uint16_t> out(64);
    PBDevelopedRenderRequest empty;
    // The renderer reports failure by its returned text, and an empty text means success.
    EXPECT_EQ(pbRenderDevelopedRGBA16(empty, out.data(), {}), "Empty image");
    auto r = renderRequest(2, 2);
    r.mode = PBDevelopedOutputMode::profileToSRGB;
    // Three bytes are far shorter than an ICC header, so this cannot be parsed as a profile.
    r.profile = {1, 2, 3};
    EXPECT_EQ(pbRenderDevelopedRGBA16(r, out.data(), {}), "Unreadable profile");
    // An empty profile is accepted even in the converting mode, so the call gets as far as the
    // check of the destination.
    r.profile.clear();
    EXPECT_EQ(pbRenderDevelopedRGBA16(r, nullptr, {}), "Save failed (no destination)");
}

TEST(DevelopedRGBA16Renderer, BandsReportProgressAndAlphaIsOpaque) {
    struct Case {
        int w, h;
        std::vector<float> progress;
    };
    // Progress is 0.9 × finished rows / height, reported after each band of up to 512 rows. One
    // row gives a single 0.9, while 513 rows give 0.9 × 512 / 513 ≈ 0.898 and then 0.9, which
    // makes 513 the smallest height that needs a second band.
    for (const Case& c : {Case{3, 1, {0.9f}}, Case{2, 513, {0.9f * 512 / 513, 0.9f}}}) {
        for (auto mode : {PBDevelopedOutputMode::asDeveloped, PBDevelopedOutputMode::hdrPQ}) {
            auto r = renderRequest(c.w, c.h);
            r.mode = mode;
            // The buffer is filled with 7 beforehand, so an alpha value the renderer never wrote
            // would fail the check for 65535.
            std::vector<std::uint16_t> out(std::size_t(c.w) * c.h * 4, 7);
            std::vector<float> seen;
            ASSERT_EQ(pbRenderDevelopedRGBA16(r, out.data(), [&](float v) { seen.push_back(v); }), "");
            ASSERT_EQ(seen.size(), c.progress.size());
            for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], c.progress[i], 1e-6);
            for (std::size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 65535);
            // Rows land where they belong, in every band: blue grows downwards.
            const std::size_t rightmost = std::size_t(c.w - 1) * 4;
            // Compares blue in the last column of the first and the last row. With 513 rows the
            // last one lies in the second band, so a band written at the wrong offset would show.
            if (c.h > 1) {
                EXPECT_LT(out[rightmost + 2], out[(std::size_t(c.h - 1) * c.w) * 4 + rightmost + 2]);
            }
            // The exact values below are sRGB codes, which the PQ output does not use; for it only
            // progress, alpha and row order are checked.
            if (mode != PBDevelopedOutputMode::asDeveloped) continue;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        const float v = sourceValue(r.source, x, y, ch);
                        if (v > kBelowTheShoulder) continue;
                        // A tolerance of 80 out of 65535 is about 0.12 percent of full scale.
                        ASSERT_NEAR(out[(std::size_t(y) * c.w + x) * 4 + ch], test::srgbEncoded16(v), 80)
                            << x << "," << y << " channel " << ch;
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
            // The plug-in is handed the picture bottom row first: full blue there, none on top.
            EXPECT_GT(rgba[2], 0.95f);
            // The index is 2 × 2 × 4 + 4 + 2 = 22: blue of the right pixel in the last float row,
            // which is the top of the picture.
            EXPECT_NEAR(rgba[(h - 1) * w * 4 + 4 + 2], 0.0f, 1e-4f);
            // The first float row is the bottom of the picture.
            for (int i = 0; i < w * h * 4; ++i) rgba[i] = i < w * 4 ? 1.0f : 0.25f;
            return std::nullopt;
        };
        std::vector<std::uint16_t> out(2 * 3 * 4);
        std::vector<float> seen;
        ASSERT_EQ(pbRenderDevelopedRGBA16(r, out.data(), [&](float v) { seen.push_back(v); }), "");
        if (mode == PBDevelopedOutputMode::hdrPQ) {
            // The PQ render succeeds without calling the plug-in, so the pattern checks below do
            // not apply to it.
            EXPECT_EQ(calls, 0);
            continue;
        }
        EXPECT_EQ(calls, 1);
        // With a film pass the last progress value is 0.97 rather than the 0.9 of a plain render.
        EXPECT_EQ(seen.back(), 0.97f);
        // 0.25 × 65535 is 16383.75, rounded to 16384.
        EXPECT_EQ(out[0], 16384);                    // top row
        EXPECT_EQ(out[2 * 2 * 4], 65535);            // bottom row
        EXPECT_EQ(out[2 * 2 * 4 + 3], 65535);
    }
    auto r = renderRequest(2, 2);
    r.plugin = "p";
    // A returned string means failure even when it is empty; only nullopt means success. The empty
    // one gets a general message in place of its text.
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
    // Equal linear channels are a neutral white, so all three codes must agree.
    for (std::uint16_t v : out) EXPECT_EQ(v, 38055);
}

// Gives each test a temporary directory that holds all it writes, so that entries() shows exactly
// what a save has left behind.
struct SaveFixture : ::testing::Test {
    test::TempDir dir;

    // Mode 0 keeps the developed values, 1 converts to sRGB and 2 writes HDR. The photo is only a
    // path: no such file is created, so a job without a source in its snapshot has nothing to fall
    // back on.
    PBDevelopedSaveJob job(int mode, const std::string& output) {
        PBDevelopedSaveJob j;
        j.snapshot.source = test::colourRamp(8, 6, true);
        j.snapshot.effect = pbDevelopRuntimeEffect();
        j.mode = mode;
        j.photo = dir / "IMG_0001.CR3";
        j.output = dir / output;
        return j;
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        // Directory order is unspecified, so the names are sorted for comparison. A space sorts
        // before a dot, which puts "IMG_0001_dev 2.tif" ahead of "IMG_0001_dev.tif".
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct TiffFacts {
    std::uint16_t bits = 0, samples = 0, compression = 0;
    std::string icc;
    int width = 0, height = 0;
    std::vector<std::uint16_t> rgb;  // every row, top first
    // Counts on three samples per pixel and does no bounds check, so tests check the size and the
    // length of rgb first.
    std::uint16_t at(int x, int y, int c) const { return rgb[(std::size_t(y) * width + x) * 3 + c]; }
};

// A file that cannot be opened gives all zeros and an empty profile, which then fail the caller's
// checks.
TiffFacts readTiff(const std::filesystem::path& path) {
    TiffFacts f;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return f;
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &f.compression);
    std::uint32_t length = 0;
    void* data = nullptr;
    // The profile bytes belong to libtiff and go away with TIFFClose, so they are copied.
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &length, &data)) f.icc.assign(static_cast<const char*>(data), length);
    std::uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    f.width = int(w);
    f.height = int(h);
    // The scanline size is in bytes and a sample takes two: 8 RGB pixels are 48 bytes, or 24
    // values.
    const std::size_t rowValues = TIFFScanlineSize(t) / 2;
    f.rgb.resize(rowValues * h);
    // Rows are read in ascending order, because libtiff cannot jump about freely within compressed
    // strips.
    for (std::uint32_t y = 0; y < h; ++y) TIFFReadScanline(t, f.rgb.data() + y * rowValues, y, 0);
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

    // Mode 0 keeps the developed values, which are taken to be in the output profile.
    ASSERT_EQ(f.width, 8);
    ASSERT_EQ(f.height, 6);
    ASSERT_EQ(f.rgb.size(), 8u * 6 * 3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c) {
                const float v = sourceValue(j.snapshot.source, x, y, c);
                if (v > kBelowTheShoulder) continue;
                EXPECT_NEAR(f.at(x, y, c), test::srgbEncoded16(v), 80) << x << "," << y << " channel " << c;
            }

    // Mode 1 converts to sRGB and says so; no profile at all is tagged sRGB too.
    auto srgb = job(1, "IMG_0001_dev 2.tif");
    srgb.snapshot.profile = profile;
    ASSERT_EQ(pbRunDevelopedSave(srgb, {}).message, "Saved: IMG_0001_dev 2.tif");
    // This job has no profile at all and must still come out tagged as sRGB.
    ASSERT_EQ(pbRunDevelopedSave(job(0, "IMG_0001_dev 3.tif"), {}).message, "Saved: IMG_0001_dev 3.tif");
    for (const char* name : {"IMG_0001_dev 2.tif", "IMG_0001_dev 3.tif"}) {
        const std::string icc = readTiff(dir / name).icc;
        ASSERT_FALSE(icc.empty()) << name;
        EXPECT_TRUE(platform::ColorSpace::fromICC(icc).isSRGB()) << name;
    }
    // The expected sRGB values: lcms's own conversion of the mode 0 copy's values.
    cmsHPROFILE wide = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE srgbProfile = cmsCreate_sRGBProfile();
    cmsHTRANSFORM toSRGB =
        cmsCreateTransform(wide, TYPE_RGB_FLT, srgbProfile, TYPE_RGB_FLT, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    ASSERT_TRUE(toSRGB);
    std::vector<float> expected(f.rgb.size());
    // For RGB, lcms takes floats from 0 to 1, so the 16-bit values are scaled down first.
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = f.rgb[i] / 65535.0f;
    // Input and output have the same format, so the buffer can be converted in place. The count is
    // in pixels, 48, not in the 144 values.
    cmsDoTransform(toSRGB, expected.data(), expected.data(), 8 * 6);
    // A float transform can leave 0 to 1 for colours that sRGB cannot hold, while the 16-bit file
    // can only store the clamped value.
    for (float& v : expected) v = std::clamp(v, 0.0f, 1.0f) * 65535.0f;
    cmsDeleteTransform(toSRGB);
    cmsCloseProfile(srgbProfile);
    cmsCloseProfile(wide);
    const TiffFacts converted = readTiff(dir / "IMG_0001_dev 2.tif");
    ASSERT_EQ(converted.rgb.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(converted.rgb[i], expected[i], 80) << "pixel " << i / 3 << " channel " << i % 3;
}

// The name is taken by the time the job runs, as when another program creates the file after the
// name was chosen. The save must move on to the next free name and report that one in both message
// and path.
TEST_F(SaveFixture, ANameTakenMeanwhileIsNeverReplaced) {
    test::writeFile(dir / "IMG_0001_dev.tif", "someone else's");
    const auto result = pbRunDevelopedSave(job(1, "IMG_0001_dev.tif"), {});
    EXPECT_EQ(result.message, "Saved: IMG_0001_dev 2.tif");
    EXPECT_EQ(result.written, dir / "IMG_0001_dev 2.tif");
    std::ifstream in(dir / "IMG_0001_dev.tif");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
    // The exact listing also shows that no temporary file stays behind.
    EXPECT_EQ(entries(), (std::vector<std::string>{"IMG_0001_dev 2.tif", "IMG_0001_dev.tif"}));
}

TEST_F(SaveFixture, AFailedSaveLeavesNoFile) {
    auto failing = job(0, "IMG_0001_dev.tif");
    failing.snapshot.pluginIdentifier = "p";
    // Fails in the film pass, when the render is already under way, while the two jobs further
    // down fail for want of a source or an effect.
    failing.snapshot.render = [](const std::string&, float*, int, int, const ValueMap&) {
        return std::optional<std::string>("boom");
    };
    float last = -1;
    EXPECT_EQ(pbRunDevelopedSave(failing, [&](float v) { last = v; }).message, "OFX: boom");
    // Progress reaches 1 only with a finished save, so a failed one must stop short of it.
    EXPECT_LT(last, 1.0f);
    auto undecodable = job(0, "IMG_0001_dev.tif");
    undecodable.snapshot.source = nullptr;  // no file to decode afresh either
    EXPECT_EQ(pbRunDevelopedSave(undecodable, {}).message, "Save failed (decoding)");
    auto noEffect = job(0, "IMG_0001_dev.tif");
    noEffect.snapshot.effect = nullptr;
    EXPECT_EQ(pbRunDevelopedSave(noEffect, {}).message, "Save failed (decoding)");
    // Checked after all three failures, so neither a partial copy nor a temporary file may remain
    // from any of them.
    EXPECT_TRUE(entries().empty());
}

struct HeifFacts {
    // Zero bits and -1 mark facts that could not be read, so a missing colour profile cannot pass
    // for an expected value.
    int lumaBits = 0;
    int transfer = -1, primaries = -1, matrix = -1;
};

HeifFacts readHeif(const std::filesystem::path& path) {
    HeifFacts f;
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    // The handle is asked for only if the file was read, and it stays null otherwise. Each object
    // is released within the branch that obtained it, the handle before its context.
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
        // An empty optional counts as success, so a wrong call would not fail the save; only the
        // flag would give it away.
        return std::optional<std::string>();
    };
    float last = -1;
    const auto result = pbRunDevelopedSave(j, [&](float v) { last = v; });
    EXPECT_EQ(result.message, "Saved HDR: IMG_0001_dev_hdr.heic (without the film look)");
    EXPECT_FALSE(called);
    // The last progress value of a successful save is exactly 1.
    EXPECT_EQ(last, 1.0f);
    EXPECT_EQ(entries(), std::vector<std::string>{"IMG_0001_dev_hdr.heic"});
    const HeifFacts f = readHeif(dir / "IMG_0001_dev_hdr.heic");
    EXPECT_EQ(f.lumaBits, 10);
    // Transfer, primaries and matrix are checked separately, since a viewer needs all three to
    // decode the colours properly.
    EXPECT_EQ(f.transfer, heif_transfer_characteristic_ITU_R_BT_2100_0_PQ);
    EXPECT_EQ(f.primaries, heif_color_primaries_ITU_R_BT_2020_2_and_2100_0);
    EXPECT_EQ(f.matrix, heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance);
}

}  // namespace
}  // namespace vt
