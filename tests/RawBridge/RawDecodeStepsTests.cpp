// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's own decisions in isolation: metadata fallbacks, text fields, the
// highlight pass and the bounds of the output conversion.
#include "RawBridge/FixedString.h"
#include "RawBridge/HighlightDesaturation.h"
#include "RawBridge/OutputConversion.h"
#include "RawBridge/RawDecodeWorker.h"
#include "RawBridge/Utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vt {
namespace {

// Feeds hand-computed values straight to the stages of a decode, with no file involved: metadata
// fallbacks, text fields, white balance, highlight handling and the final conversion. The result
// of analyseHighlights is what desaturateHighlight and toBoundedRgb take as their settings, so the
// later tests build one directly to control a single stage.
TEST(RawDecodeStepsTest, FillsMetadataWithFallbacks) {
    RawDecodeResult none;
    fillMetadataFields(std::nullopt, none);
    EXPECT_EQ(none.orientation, 1u);
    EXPECT_EQ(none.iso, 0.0f);
    EXPECT_EQ(none.exposureTime, 0.0f);
    EXPECT_EQ(none.fNumber, 0.0f);
    EXPECT_EQ(none.focalLength, 0.0f);
    EXPECT_STREQ(none.make, "");

    RawMetadata m;
    m.orientation = 0;
    m.isoSpeed = 400;
    m.recommendedExposureIndex = 800;
    // A zero denominator must come out as 0, not as a division result.
    m.exposureTime = ExifRational{1, 0};
    // An f-number of zero counts as absent, which is what lets ApertureValue supply 2^(4 / 2) = 4
    // below.
    m.fNumber = ExifRational{0, 1};
    m.apertureValue = ExifRational{4, 1};
    m.focalLength = ExifRational{105, 2};
    RawDecodeResult r;
    fillMetadataFields(m, r);
    EXPECT_EQ(r.orientation, 1u);
    EXPECT_EQ(r.iso, 400.0f);  // ISOSpeed before RecommendedExposureIndex
    EXPECT_EQ(r.exposureTime, 0.0f);
    EXPECT_FLOAT_EQ(r.fNumber, 4.0f);  // 2^(4 / 2)
    EXPECT_FLOAT_EQ(r.focalLength, 52.5f);

    // Now ISOSpeedRatings outranks the 400 still set in isoSpeed.
    m.isoSpeedRatings = 100;
    m.apertureValue = ExifRational{0, 1};
    m.orientation = 6;
    m.exposureTime = ExifRational{1, 250};
    // Fills the same record again, so leftovers would show: the earlier f-number 4 has to be
    // replaced by 0 now that both sources are zero.
    fillMetadataFields(m, r);
    EXPECT_EQ(r.iso, 100.0f);
    EXPECT_EQ(r.fNumber, 0.0f);
    EXPECT_EQ(r.orientation, 6u);
    EXPECT_FLOAT_EQ(r.exposureTime, 0.004f);
}

TEST(RawDecodeStepsTest, CutsTextToWholeCharacters) {
    char field[64];
    // 64 bytes hold 63 characters and the terminator.
    copy_fixed_string(field, std::string(70, 'a'));
    EXPECT_EQ(std::strlen(field), 63u);
    // Only 63 of the 64 bytes would fit, which would leave half of the last character, so it is
    // dropped whole and 62 remain.
    copy_fixed_string(field, std::string(62, 'a') + "\xC3\xA9");  // 64 bytes, é straddles the cut
    EXPECT_EQ(std::strlen(field), 62u);
    copy_fixed_string(field, "Nikon");
    EXPECT_STREQ(field, "Nikon");
    EXPECT_EQ(field[63], 0);

    EXPECT_TRUE(isValidUtf8("caf\xC3\xA9/\xF0\x9F\x93\xB7.dng"));
    // In order: a lead byte without its continuation, an overlong form, a surrogate, a code point
    // above U+10FFFF, a byte that UTF-8 does not use, and a stray continuation byte.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "a\x80"}) {
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
    }
}

TEST(RawDecodeStepsTest, ReportsUsableWhiteBalanceOnly) {
    EXPECT_EQ(reportedWbMultipliers({2, 1, 1.5f}), (std::array<float, 3>{2, 1, 1.5f}));
    // One unusable coefficient resets all three to 1, not just itself.
    EXPECT_EQ(reportedWbMultipliers({NAN, 1, 1}), (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(reportedWbMultipliers({2, 1, 0}), (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(reportedWbMultipliers({INFINITY, 1, 1}), (std::array<float, 3>{1, 1, 1}));
}

TEST(RawDecodeStepsTest, HighlightAnalysisNeedsUsableBalanceAndAThreeColourMatrix) {
    const std::vector<IlluminantMatrix> none;
    // A NaN balance is replaced by 1, 1, 1 and the analysis stays on, whereas the zero coefficient
    // further down switches it off.
    HighlightAnalysis a = analyseHighlights({NAN, 1, 1}, none);
    EXPECT_TRUE(a.on);
    EXPECT_EQ(a.wb, (std::array<float, 3>{1, 1, 1}));
    // No matrix: M is the identity, so P is sRGB-to-XYZ with normalised rows.
    EXPECT_FLOAT_EQ(a.p[0], 0.4124564f / (0.4124564f + 0.3575761f + 0.1804375f));

    EXPECT_FALSE(analyseHighlights({2, 1, 0}, none).on);
    // Twelve values are not a 3 x 3 matrix, so the analysis is off even though the balance is
    // usable.
    EXPECT_FALSE(analyseHighlights({2, 1, 1}, {{21, std::vector<float>(12, 0.5f)}}).on);
    // The preference list picks D65 over an earlier-listed standard light A entry.
    const std::vector<IlluminantMatrix> two = {{17, std::vector<float>(12, 0.5f)},
                                               {21, {1, 0, 0, 0, 1, 0, 0, 0, 1}}};
    // The first entry has twelve values and would switch the analysis off, so being on shows that
    // the second was chosen.
    EXPECT_TRUE(analyseHighlights({2, 1, 1}, two).on);
}

TEST(RawDecodeStepsTest, DesaturatesOnlyNearClipping) {
    HighlightAnalysis a;
    a.on = true;
    a.p = kIdentity3;
    a.wb = {2, 1, 1.5f};
    // m = max(r / 2, g, b / 1.5) = 0.9353 exactly: unchanged.
    float r = 0.4f, g = 0.9353f, b = 0.3f;
    desaturateHighlight(a, r, g, b);
    EXPECT_EQ(r, 0.4f);
    EXPECT_EQ(g, 0.9353f);
    // m at 0.995 or above: the grey level L = the largest channel capped at 0.995 x wb.
    r = 2.5f, g = 0.5f, b = 0.1f;
    // Here m = 2.5 / 2 = 1.25. Red is capped at 0.995 x 2 = 1.99, which exceeds the other
    // channels, so all three become 1.99.
    desaturateHighlight(a, r, g, b);
    EXPECT_FLOAT_EQ(r, 1.99f);
    EXPECT_FLOAT_EQ(g, 1.99f);
    EXPECT_FLOAT_EQ(b, 1.99f);
    // Half-way up the ramp: a partial blend towards L.
    r = 0.3f, g = 0.96515f, b = 0.3f;
    // m = 0.96515 lies midway between 0.9353 and 0.995. L is 0.96515 as well, so red must rise
    // from 0.3 without reaching it.
    desaturateHighlight(a, r, g, b);
    EXPECT_GT(r, 0.3f);
    EXPECT_LT(r, 0.96515f);
}

TEST(RawDecodeStepsTest, ConversionBoundsEverySampleBeforeTheHighlightPass) {
    FloatImage image;
    image.width = 2;
    image.height = 2;
    image.channels = 3;
    image.samples = FloatBuffer(12);
    const float values[12] = {NAN, -1.0f, 100.0f, INFINITY, 0.25f, 64.0f, 0.1f, 0.2f, 0.3f, 1.5f, 1.5f, 1.5f};
    std::copy(values, values + 12, image.samples.data());
    // NaN, negative and infinite samples become 0, while finite ones above 64 become 64: infinity
    // is not treated as a very large value. 1.5 passes unchanged, so the bound is not at white.
    const auto out = toBoundedRgb(std::move(image), HighlightAnalysis{});
    ASSERT_TRUE(out);
    const float expected[12] = {0, 0, 64, 0, 0.25f, 64, 0.1f, 0.2f, 0.3f, 1.5f, 1.5f, 1.5f};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(out->samples[i], expected[i]) << i;

    FloatImage grey;
    grey.width = 1;
    grey.height = 2;
    grey.channels = 1;
    grey.samples = FloatBuffer(2);
    grey.samples[0] = 0.5f;
    grey.samples[1] = 70.0f;
    // Grey is spread over three channels: sample 2 is still the first pixel, at 0.5, and sample 3
    // starts the second, cut from 70 to 64.
    const auto rgb = toBoundedRgb(std::move(grey), HighlightAnalysis{});
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->samples[2], 0.5f);
    EXPECT_EQ(rgb->samples[3], 64.0f);

    // An image with channels but no size or samples gives an empty result.
    FloatImage empty;
    empty.channels = 3;
    EXPECT_FALSE(toBoundedRgb(std::move(empty), HighlightAnalysis{}));
}

}  // namespace
}  // namespace vt
