// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/DevelopedRender.h"
#include "Cache/Generation/HoverPreviewSettings.h"
#include "Cache/MultiResolutionCache.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/ImageTestSupport.h"
#include "Utils/Logging/BufferedLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace vt {
namespace {

using RawDevelopClipboard::Payload;

// Checks how a copied set of develop values becomes camera raw settings, and how hover previews
// and exports are rendered from files. The settings tests compare single fields, including those
// that must stay unset, and the text form of the tone curve. The render tests use a generated
// JPEG, an unreadable RAW and a real DNG in a temporary folder and check the size of the result,
// or that there is none.
TEST(HoverPreviewSettingsTest, PayloadTable) {
    Payload neutral;
    // A straighten angle this small counts as none, so the settings below must stay empty.
    neutral.straighten = 0.005f;
    const CameraRawSettings quiet = hoverPreviewSettings(neutral);
    EXPECT_FALSE(quiet.hasSettings);
    EXPECT_FALSE(quiet.pbStraighten);
    EXPECT_FALSE(quiet.exposure2012);
    EXPECT_FALSE(quiet.shadows2012);
    EXPECT_FALSE(quiet.highlights2012);
    EXPECT_FALSE(quiet.hasCrop);
    EXPECT_FALSE(quiet.preserveHighlights);
    EXPECT_FALSE(XMPTransformState(quiet, std::nullopt).hasAdjustments());

    Payload edited;
    // The position of a value decides its meaning: the first is exposure, then temperature, tint
    // and contrast, with shadows at index 4, vibrance at 8 and grain at 11.
    edited.values = {0.7, 5200.4, -3, 12, -20, 10, 0, 0, 40, 0, 0, 2.5};
    edited.preserveHighlights = false;
    edited.lutPath = "/luts/Film Look.cube";
    edited.lutEnabled = false;
    edited.crop = {0.1f, 0.0f, 1.0f, 1.0f};
    edited.straighten = 1.5f;
    edited.toneCurve = {0, 0, 0.5f, 0.6f, 1, 1};
    const CameraRawSettings s = hoverPreviewSettings(edited);
    EXPECT_TRUE(s.hasSettings);
    EXPECT_EQ(s.exposure2012, 0.7);
    EXPECT_EQ(s.contrast2012, 12.0);
    EXPECT_EQ(s.shadows2012, -20.0);
    // Temperature becomes a whole number: 5200.4 gives 5200.
    EXPECT_EQ(s.temperature, 5200);
    EXPECT_EQ(s.tint, -3);
    EXPECT_EQ(s.vibrance, 40);  // Desat white
    // A half is rounded up here: 2.5 gives 3.
    EXPECT_EQ(s.grainAmount, 3);
    // The value goes to contrast2012 alone; the older contrast field stays unset.
    EXPECT_FALSE(s.contrast);
    EXPECT_EQ(s.preserveHighlights, false);
    // The payload never set this one, so it must stay unset and not turn into false.
    EXPECT_FALSE(s.preserveColors);
    // The name is the file name of the LUT path without its folder and extension.
    EXPECT_EQ(s.lutName, "Film Look");
    EXPECT_EQ(s.lutEnabled, false);
    EXPECT_TRUE(s.hasCrop);
    // The payload holds 0.1f, which is not exactly 0.1 as a double, so the comparison is made in
    // float.
    EXPECT_FLOAT_EQ(float(*s.cropLeft), 0.1f);
    EXPECT_DOUBLE_EQ(*s.pbStraighten, 1.5);
    // The flat list is read as x, y pairs: six numbers give three points with four decimals each,
    // separated by semicolons.
    EXPECT_EQ(s.pbCurve, "0.0000,0.0000;0.5000,0.6000;1.0000,1.0000");
}

TEST(HoverPreviewSettingsTest, CurveKeepsItsDecimalPointUnderAGermanLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The string that setlocale returns may be overwritten by the next call, so it is copied
    // before the locale changes.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale installed";
    Payload edited;
    edited.toneCurve = {0, 0, 0.5f, 0.6f, 1, 1};
    const auto curve = hoverPreviewSettings(edited).pbCurve;
    // The locale belongs to the whole process, so it is put back before the check and before other
    // tests run.
    std::setlocale(LC_ALL, saved.c_str());
    // A German decimal comma would give "0,5000,0,6000", where it can no longer be told from the
    // comma between x and y.
    EXPECT_EQ(curve, "0.0000,0.0000;0.5000,0.6000;1.0000,1.0000");
}

TEST(HoverPreviewRenderTest, OrdinaryImageWithoutChangesIsThePlainThumbnail) {
    test::TempDir dir;
    const auto photo = dir / "plain.jpg";
    ASSERT_TRUE(platform::ImageDestination::write(test::makeTestPicture(400, 300), photo, platform::ImageFormat::jpeg).ok());
    Payload payload;
    payload.straighten = 0.005f;
    const auto preview = MultiResolutionCache::renderHoverPreview(photo, payload, 200);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width(), 200);
    // The longer side is scaled to 200, so 400 x 300 becomes 200 x 150.
    EXPECT_EQ(preview->height(), 150);

    // A RAW file that neither the develop engine nor the decoders can read gives nothing.
    const auto raw = dir / "IMG_1.CR3";
    test::writeFile(raw, "raw bytes");
    EXPECT_FALSE(MultiResolutionCache::renderHoverPreview(raw, payload, 200));
    EXPECT_FALSE(MultiResolutionCache::renderForExport(raw, 200));

    // Exported with its sidecar's look; no sidecar: the plain picture.
    const auto exported = MultiResolutionCache::renderForExport(photo, 100);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->width(), 100);
    // Writes out buffered log lines now, so that they do not turn up in a later test's capture.
    BufferedLogger::shared().flushNow();
}

TEST(HoverPreviewRenderTest, RawFileWithoutTheEngineIsDrawnFromItsPreviewOrSensorData) {
    // No develop engine installed: a real DNG still gives a picture of the size asked for,
    // not its 256 px first image, both as a hover preview and as an export.
    test::TempDir dir;
    const auto dng = dir / "sample1.dng";
    std::filesystem::copy_file(test::fixturesDir() / "hdrmerge-0.5+git20200117" / "sample1.dng", dng);
    Payload payload;
    payload.values[0] = 0.5;  // an exposure: the quick approximation brightens it
    const auto preview = MultiResolutionCache::renderHoverPreview(dng, payload, 1024);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width(), 1024);
    const auto exported = MultiResolutionCache::renderForExport(dng, 2048);
    ASSERT_TRUE(exported);
    // A second size, twice the preview's, shows that the export follows its own request.
    EXPECT_EQ(exported->width(), 2048);
    BufferedLogger::shared().flushNow();
}

}  // namespace
}  // namespace vt
