// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Exif/ImagePropertyReaders.h"

#include "Metadata/Exif/ImageMetadataReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vt {
namespace {

using namespace std::chrono;

// A null argument leaves its key out, and a group without keys is left out as well. Three nulls
// therefore give an empty map, not one with empty groups.
ValueMap properties(const char* original, const char* offset, const char* tiffDate) {
    ValueMap exif, tiff, all;
    if (original) exif["DateTimeOriginal"] = original;
    if (offset) exif["OffsetTimeOriginal"] = offset;
    if (tiffDate) tiff["DateTime"] = tiffDate;
    if (!exif.empty()) all["{Exif}"] = exif;
    if (!tiff.empty()) all["{TIFF}"] = tiff;
    return all;
}

// Computed by calendar arithmetic in UTC, so the expected values do not depend on the zone of the
// machine.
Date utcDate(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return time_point_cast<system_clock::duration>(sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} +
                                                   seconds{s});
}

// The offset is subtracted from the clock time: 12:30 at +02:00 is 10:30 UTC, and at -05:30 it is
// 18:00.
TEST(ImagePropertyReadersTest, CaptureDateTakesTheOriginalDateInItsOwnZone) {
    // Expected local times come from the EXIF date parser itself, so the rows hold in whatever
    // zone the test runs.
    const auto local = [](const char* text) { return ImageMetadataReader::parseEXIFDate(std::string(text)); };
    struct Case {
        ValueMap props;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {properties("2021:06:01 12:30:00", "+02:00", nullptr), utcDate(2021, 6, 1, 10, 30, 0)},
        {properties("2021:06:01 12:30:00", "-05:30", nullptr), utcDate(2021, 6, 1, 18, 0, 0)},
        // No usable offset: the current zone, as the reader of EXIF dates does.
        {properties("2021:06:01 12:30:00", "2 hours", nullptr), local("2021:06:01 12:30:00")},
        {properties(nullptr, nullptr, "2019:01:02 03:04:05"), local("2019:01:02 03:04:05")},
        {properties("garbage", nullptr, "2019:01:02 03:04:05"), local("2019:01:02 03:04:05")},
        {properties("2021:13:01 12:30:00", nullptr, nullptr), std::nullopt},
        {ValueMap{}, std::nullopt},
    };
    // An unreadable original date gives way to the TIFF date. With month 13 and no TIFF date there
    // is nothing left, so the result is empty.
    for (const Case& c : cases) EXPECT_EQ(captureDate(c.props), c.expected);
}

// A missing file and one that is no image both give an empty map, without an exception.
TEST(ImagePropertyReadersTest, AFileNobodyCanReadHasNoProperties) {
    test::TempDir dir;
    EXPECT_TRUE(imageProperties(dir / "missing.jpg").empty());
    test::writeFile(dir / "junk.jpg", "no image");
    EXPECT_TRUE(imageProperties(dir / "junk.jpg").empty());
}

}  // namespace
}  // namespace vt
