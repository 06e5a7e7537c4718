// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/EXIFSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Returns a reference into the caller's vector, so it is valid only as long as that vector; a
// temporary passed inside EXPECT_EQ lives until the comparison is done.
const Rows& rowsOf(const std::vector<EXIFSection>& sections, const std::string& title) {
    for (const auto& s : sections)
        if (s.title == title) return s.rows;
    // Static because the function returns a reference. A title that is not found reads as an empty
    // list, so a caller cannot tell a missing section from one without rows.
    static const Rows none;
    return none;
}

TEST(EXIFSummaryTests, ShutterSpeeds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A null text means that the function must return no value at all. 0.4 pins the rounding: 1 /
    // 0.4 = 2.5 gives "1/3s", where truncation would give 1/2. The reciprocal of 1e-300 is about
    // 1e300, far beyond any integer type.
    const struct { double seconds; const char* text; } cases[] = {
        {0.5, "0.5s"}, {2, "2.0s"}, {0.4, "1/3s"}, {0.004, "1/250s"}, {1.0 / 8000, "1/8000s"},
        // Nothing sensible to show: the row is left out.
        {0, nullptr}, {-0.0, nullptr}, {-1, nullptr}, {nan, nullptr}, {1e-300, nullptr},
    };
    for (const auto& c : cases) {
        const auto text = exifShutterSpeedText(c.seconds);
        // An empty optional compares unequal to a text, so a missing result fails here instead of
        // being dereferenced.
        if (c.text) EXPECT_EQ(text, c.text) << c.seconds;
        else EXPECT_FALSE(text) << c.seconds;
    }
}

TEST(EXIFSummaryTests, FocalLengthsCompensationAndPosition) {
    // The 35 mm equivalent is added only when it differs from the length. The length itself is
    // rounded for display, 4.25 to 4 and 35.7 to 36, but truncated for that comparison: 35.7
    // becomes 35 and matches, whereas the rounded 36 would add a "(35 mm eq.)".
    EXPECT_EQ(exifFocalLengthText(50, 50), "50 mm");
    EXPECT_EQ(exifFocalLengthText(4.25, 26), "4 mm (26 mm eq.)");
    EXPECT_EQ(exifFocalLengthText(35.7, 35), "36 mm");  // the truncated length equals the equivalent
    EXPECT_EQ(exifFocalLengthText(24, std::nullopt), "24 mm");
    EXPECT_FALSE(exifFocalLengthText(std::numeric_limits<double>::infinity(), 26));

    // Zero compensation gives no text, so the row disappears; other values carry an explicit sign
    // and one decimal.
    EXPECT_FALSE(exifExposureCompensationText(0));
    EXPECT_EQ(exifExposureCompensationText(0.67), "+0.7 EV");
    EXPECT_EQ(exifExposureCompensationText(-1), "-1.0 EV");

    // Five decimals, rounded: 9.189512 becomes 9.18951. A missing reference falls back to N or E,
    // and the letter alone carries the hemisphere, as the numbers stay positive.
    EXPECT_EQ(exifGpsPositionText(45.464211, "N", 9.189512, "E"), "45.46421° N, 9.18951° E");
    EXPECT_EQ(exifGpsPositionText(33.9, std::nullopt, 151.2, std::nullopt), "33.90000° N, 151.20000° E");
    EXPECT_EQ(exifGpsPositionText(33.9, "S", 70.6, "W"), "33.90000° S, 70.60000° W");

    // EXIF orientations run from 1 to 8; a number outside them is shown as its digits.
    EXPECT_EQ(orientationName(6), "90° CW");
    EXPECT_EQ(orientationName(9), "9");
}

// Shared by the section, size and flattening tests. Adding or removing a key changes the entry
// count and the fixed index checked in the flattening test. The GPS part has no LongitudeRef, so
// its position relies on the E fallback.
ValueMap cameraFile() {
    return ValueMap{
        {"PixelWidth", 6000},
        {"PixelHeight", 4000},
        {"Orientation", 6},
        {"Depth", 8},
        {"ProfileName", "sRGB IEC61966-2.1"},
        {"{TIFF}", ValueMap{{"Make", "Canon"}, {"Model", "Canon EOS R6"}}},
        {"{Exif}", ValueMap{{"ExposureTime", 0.004},
                            {"FNumber", 2.8},
                            {"ISOSpeedRatings", ValueArray{Value(100), Value(200)}},
                            {"FocalLength", 4.25},
                            {"FocalLenIn35mmFilm", 26},
                            {"ExposureBiasValue", 0.67},
                            {"DateTimeOriginal", "2024:05:01 14:03:07"}}},
        {"{ExifAux}", ValueMap{{"LensModel", "RF24-105mm"}, {"LensSerialNumber", "0230001122"}}},
        {"{GPS}", ValueMap{{"Latitude", 45.464211}, {"LatitudeRef", "N"}, {"Longitude", 9.189512}}},
    };
}

TEST(EXIFSummaryTests, SectionsInTheirOrderWithTheirRows) {
    const auto sections = buildEXIFSections(cameraFile());
    ASSERT_EQ(sections.size(), 5u);
    // Joining the titles checks all five names and their order in one comparison.
    EXPECT_EQ(sections[0].title + sections[1].title + sections[2].title + sections[3].title + sections[4].title,
              "CameraExposureImageDateGPS");
    EXPECT_EQ(rowsOf(sections, "Camera"),
              (Rows{{"Camera", "Canon EOS R6"}, {"Lens", "RF24-105mm"}, {"Lens s/n", "0230001122"}}));
    // ISO is stored as an array, of which the first element is shown: 100 out of (100, 200).
    EXPECT_EQ(rowsOf(sections, "Exposure"), (Rows{{"Shutter", "1/250s"},
                                                  {"Aperture", "ƒ/2.8"},
                                                  {"ISO", "100"},
                                                  {"Focal length", "4 mm (26 mm eq.)"},
                                                  {"Exp. comp.", "+0.7 EV"}}));
    EXPECT_EQ(rowsOf(sections, "Image"),
              (Rows{{"Depth", "8-bit"}, {"Profile", "sRGB IEC61966-2.1"}, {"Orientation", "90° CW"}}));
    EXPECT_EQ(rowsOf(sections, "Date"), (Rows{{"Captured", "2024:05:01 14:03:07"}}));
    // The view's formatter gives the user's form; a text it cannot read stays as stored.
    const auto localized = buildEXIFSections(cameraFile(), [](const std::string& date) -> std::optional<std::string> {
        // An empty optional from the formatter means that it could not read the date; the next
        // check uses one that refuses every date and expects the stored text.
        return date == "2024:05:01 14:03:07" ? std::optional<std::string>("1 May 2024 14:03") : std::nullopt;
    });
    EXPECT_EQ(rowsOf(localized, "Date"), (Rows{{"Captured", "1 May 2024 14:03"}}));
    EXPECT_EQ(rowsOf(buildEXIFSections(cameraFile(), [](const std::string&) { return std::optional<std::string>(); }),
                     "Date"),
              (Rows{{"Captured", "2024:05:01 14:03:07"}}));
    EXPECT_EQ(rowsOf(sections, "GPS"), (Rows{{"Position", "45.46421° N, 9.18951° E"}}));
    // 6000 × 4000 is 24,000,000 pixels, hence 24.0 MP.
    EXPECT_EQ(exifDimensionSummary(cameraFile()), "6000 × 4000 · 24.0 MP");
}

TEST(EXIFSummaryTests, WrongTypesAndMissingPartsLeaveOnlyTheirRowsOut) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const ValueMap props{
        {"Orientation", 1},
        {"PixelWidth", "6000"},  // text, not an integer: no size
        {"PixelHeight", 4000},
        {"{TIFF}", ValueMap{{"Model", "  X100V\t"}}},
        {"{Exif}", ValueMap{{"ExposureTime", 0.0},
                            {"FNumber", nan},
                            {"ISOSpeedRatings", ValueArray{}},
                            {"ExposureBiasValue", 0.0},
                            {"FocalLength", "35"}}},
        {"{GPS}", ValueMap{{"Latitude", 45.0}}},
        {"{ExifAux}", "not a dictionary"},
    };
    const auto sections = buildEXIFSections(props);
    // Blanks and tabs are trimmed from the model, and without a make no separator is left in front
    // of it.
    EXPECT_EQ(rowsOf(sections, "Camera"), (Rows{{"Camera", "X100V"}}));
    // Any space separator goes from the ends of the camera line; line breaks stay.
    const auto padded = buildEXIFSections({{"{TIFF}", ValueMap{{"Make", "\u00A0Fujifilm"}, {"Model", "X-T5\n\u3000"}}}});
    // The no-break space before the make and the ideographic space after the model go, but the
    // line break ends the trimming and so survives.
    EXPECT_EQ(rowsOf(padded, "Camera"), (Rows{{"Camera", "Fujifilm X-T5\n"}}));
    // The make shows once when the model starts with its first word, whatever its case.
    const struct {
        const char* make;
        const char* model;
        const char* shown;
    } makes[] = {{"Canon", "Canon EOS Rebel T6", "Canon EOS Rebel T6"},
                 {"NIKON CORPORATION", "NIKON D850", "NIKON D850"},
                 {"FUJIFILM", "fujifilm X100V", "fujifilm X100V"},
                 {"Canon", "CanonScan", "Canon CanonScan"}};
    // The match needs a whole word: the first word of the second make equals the first word of its
    // model, so the make is dropped, while in the last row the make is merely the beginning of a
    // longer word and is kept.
    for (const auto& m : makes)
        EXPECT_EQ(rowsOf(buildEXIFSections({{"{TIFF}", ValueMap{{"Make", m.make}, {"Model", m.model}}}}), "Camera"),
                  (Rows{{"Camera", m.shown}}))
            << m.model;
    // Each exposure value is unusable in its own way: zero time, NaN, an empty array, zero
    // compensation and a length stored as text. Orientation 1 gives no image row, and a latitude
    // without a longitude gives no position.
    EXPECT_TRUE(rowsOf(sections, "Exposure").empty());
    EXPECT_TRUE(rowsOf(sections, "Image").empty());
    EXPECT_TRUE(rowsOf(sections, "GPS").empty());
    EXPECT_FALSE(exifDimensionSummary(props));

    // The auxiliary lens stands in for a missing EXIF one.
    const auto aux = buildEXIFSections({{"{ExifAux}", ValueMap{{"LensModel", "XF23mm"}}}});
    EXPECT_EQ(rowsOf(aux, "Camera"), (Rows{{"Lens", "XF23mm"}}));
}

TEST(EXIFSummaryTests, AllMetadataFlattensOneLevelAndSortsByCodePoint) {
    const auto entries = flattenedEXIFProperties(cameraFile());
    std::vector<std::string> keys;
    for (const auto& e : entries) keys.push_back(e.first);
    // std::string compares bytes as unsigned values, which for UTF-8 is the same order as by code
    // point.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Top-level keys first (upper case before "{"), then the flattened dictionaries.
    EXPECT_EQ(keys.front(), "Depth");
    // Five plain top-level keys take the indexes 0 to 4, so index 5 is the first flattened one.
    EXPECT_EQ(keys[5], "{ExifAux} · LensModel");  // "A" comes before "}"
    const auto iso = std::find(keys.begin(), keys.end(), "{Exif} · ISOSpeedRatings");
    // Must stop the test on failure, since the next line uses the iterator as an index.
    ASSERT_NE(iso, keys.end());
    EXPECT_EQ(entries[std::size_t(iso - keys.begin())].second, "(\n    100,\n    200\n)");
    // Five plain values, then the entries of {Exif}, {ExifAux}, {GPS} and {TIFF}. The dictionaries
    // add no entry of their own, and the ISO array counts as one.
    EXPECT_EQ(entries.size(), 5u + 7u + 2u + 3u + 2u);
    EXPECT_EQ(describeValue(Value(0.004)), "0.004");
    EXPECT_EQ(describeValue(Value(6000)), "6000");
}

}  // namespace
}  // namespace vt
