// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Exif/ImageEXIFMetadata.h"
#include "Metadata/Exif/PixelSizeFromImageProperties.h"
#include "Metadata/Orientation/XMPOrientationLookup.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt {
namespace {

namespace keys = platform::imageproperty;

// Sets just the two sides and the orientation, and leaves the other fields at their defaults.
// Orientation 1 means no turn in EXIF, so a call with two arguments tests the stored shape as it
// is.
ImageEXIFMetadata sized(std::int64_t width, std::int64_t height, std::int64_t orientation = 1) {
    ImageEXIFMetadata record;
    record.width = width;
    record.height = height;
    record.orientation = orientation;
    return record;
}

// The ratio is compared with a list of named shapes within a small tolerance, and the first that
// fits wins: 1000:997 is about 1.003 and reads as 1:1. If none fits, the reduced fraction is given
// while its sides stay within 99, so 99 x 70 keeps 99:70. Otherwise the ratio is rounded to two
// decimals, so 1234 / 567 = 2.176 gives 2.18:1. A side of zero or less is "Invalid".
TEST(ImageEXIFMetadataLabelTests, AspectRatioLabels) {
    const struct {
        std::int64_t width, height;
        const char* label;
    } cases[] = {
        {1920, 1080, "16:9"}, {4000, 3000, "4:3"},   {1000, 997, "1:1"},    {3000, 4000, "3:4"},
        {1234, 567, "2.18:1"}, {0, 100, "Invalid"},  {100, 0, "Invalid"},   {-5, 10, "Invalid"},
        {6000, 4000, "3:2"},  {4000, 6000, "2:3"},   {1280, 800, "16:10"},  {236, 100, "21:9"},  // first match, not 2.35:1
        {239, 100, "2.35:1"}, {3000, 1000, "3:1"},   {99, 70, "99:70"},     {100, 71, "1.41:1"},  // 99 is the limit
        {1009, 100, "10.09:1"}, {1, 3, "1:3"},
        // A portrait shape reads as its landscape one turned: near 3:4 is 3:4, never 0.75:1.
        {308, 410, "3:4"},    {1080, 1920, "9:16"},  {100, 239, "1:2.35"},  {567, 1234, "1:2.18"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aspectRatioLabel(c.width, c.height), c.label) << c.width << " x " << c.height;
    }
}

// An empty optional leaves the turn to the file's own orientation, while a given one replaces it,
// even when it is the identity. With code 6 the 6000 x 4000 picture is shown as 4000 x 6000, so
// 2:3; the identity brings back 3:2.
TEST(ImageEXIFMetadataLabelTests, OrientationAndAspectFollowTheSidecarOverTheFile) {
    const ImageEXIFMetadata turned = sized(6000, 4000, 6);
    EXPECT_EQ(turned.orientationLabel(std::nullopt), "Portrait");
    EXPECT_EQ(turned.aspectRatioLabel(std::nullopt), "2:3");
    EXPECT_EQ(turned.orientationLabel(XMPOrientation::identity()), "Landscape");
    EXPECT_EQ(turned.aspectRatioLabel(XMPOrientation::identity()), "3:2");

    // EXIF codes by their quarter turns: 6 and 7 one, 3 and 4 two, 8 and 5 three.
    for (int code = 0; code <= 9; ++code) {
        // Codes 5 to 8 exchange width and height, so 300 x 200 becomes 200 x 300. The loop also
        // takes 0 and 9, which lie outside EXIF's range of 1 to 8 and must count as no turn.
        const bool swaps = code == 5 || code == 6 || code == 7 || code == 8;
        EXPECT_EQ(sized(300, 200, code).orientationLabel(std::nullopt), swaps ? "Portrait" : "Landscape") << code;
    }
    EXPECT_EQ(sized(400, 400).orientationLabel(std::nullopt), "Square");
    // A side of zero has no shape, so the label is "Unknown" and not "Portrait", although 0 is
    // less than 400.
    EXPECT_EQ(sized(0, 400).orientationLabel(std::nullopt), "Unknown");
    EXPECT_EQ(sized(400, 300).orientationLabel(XMPOrientation::fromEXIF(8)), "Portrait");
}

// The names are matched with their case: "Gray" and "Grey" both count as grayscale, but "gray"
// does not. A model that is absent and one that is not in the list get the same label.
TEST(ImageEXIFMetadataLabelTests, ColorModeLabels) {
    const struct {
        std::optional<std::string> model;
        const char* label;
    } cases[] = {
        {"RGB", "RGB"},   {"sRGB", "RGB"},      {"CMYK", "CMYK"},        {"Gray", "Grayscale"},
        {"Grey", "Grayscale"}, {"Lab", "Lab"},  {"gray", "No Color Mode"}, {"Indexed", "No Color Mode"},
        {std::nullopt, "No Color Mode"},
    };
    for (const auto& c : cases) {
        ImageEXIFMetadata record;
        record.colorSpace = c.model;
        EXPECT_EQ(record.colorModeLabel(), c.label) << c.model.value_or("(none)");
    }
}

// From one second up the time is rounded to whole seconds, so 2.6 gives 3s. Below that the
// reciprocal is rounded: 1 / 0.3 = 3.33 gives 1/3. Zero, negative and non-finite times have no
// text.
TEST(ImageEXIFMetadataLabelTests, ShutterSpeedTexts) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        std::optional<std::string> text;
    } cases[] = {
        {1.0, "1s"},       {30.0, "30s"},     {2.6, "3s"},          {1.0 / 3, "1/3"},      {0.004, "1/250"},
        {1.0 / 8000, "1/8000"}, {0.3, "1/3"}, {0.0, std::nullopt},  {-0.5, std::nullopt},  {inf, std::nullopt},
        {std::nan(""), std::nullopt}, {4e-320, std::nullopt},  // 1/t overflows
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shutterSpeedText(c.seconds), c.text) << c.seconds;
    }
}

TEST(ImageEXIFMetadataLabelTests, PixelSizeFromPropertiesTurnsBySidecarOrFile) {
    const ValueMap turned{{keys::kPixelWidth, Value(6000)}, {keys::kPixelHeight, Value(4000)}, {keys::kOrientation, Value(6)}};
    EXPECT_EQ(pixelSizeFromImageProperties(turned, std::nullopt), std::make_pair(std::int64_t(4000), std::int64_t(6000)));

    // The lookup is installed for the whole process and is asked with the image's path. An answer
    // of identity overrides the file's code 6 and keeps 6000 x 4000; an empty answer falls back to
    // the file and gives 4000 x 6000.
    XMPOrientationLookup::install([](const std::filesystem::path& image) -> std::optional<XMPOrientation> {
        if (image.filename() == "kept.jpg") return XMPOrientation::identity();
        return std::nullopt;
    });
    EXPECT_EQ(pixelSizeFromImageProperties(turned, std::filesystem::path("/photos/kept.jpg")),
              std::make_pair(std::int64_t(6000), std::int64_t(4000)));
    EXPECT_EQ(pixelSizeFromImageProperties(turned, std::filesystem::path("/photos/other.jpg")),
              std::make_pair(std::int64_t(4000), std::int64_t(6000)));
    // Without this the lookup would stay installed for the tests that run later in the same
    // process.
    XMPOrientationLookup::install(nullptr);

    // Missing or mistyped values: sizes 0, orientation 1.
    const ValueMap odd{{keys::kPixelWidth, Value("6000")}, {keys::kPixelHeight, Value(10)}, {keys::kOrientation, Value(6.0)}};
    // The width is a text and the orientation a double, and neither is converted. Had 6.0 been
    // taken as code 6, the sides would be exchanged and the result would be 10 and 0.
    EXPECT_EQ(pixelSizeFromImageProperties(odd, std::nullopt), std::make_pair(std::int64_t(0), std::int64_t(10)));
    EXPECT_EQ(pixelSizeFromImageProperties({}, std::nullopt), std::make_pair(std::int64_t(0), std::int64_t(0)));
}

}  // namespace
}  // namespace vt
