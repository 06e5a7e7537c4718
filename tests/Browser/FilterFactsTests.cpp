// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Filters/DayText.h"
#include "Browser/Filters/FilterFacts.h"
#include "Browser/Filters/FilterOptionCounts.h"
#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vt;

namespace {

// Tests the texts by which photos are filtered: the day names, the facts drawn from a file and its
// metadata, and the counts per filter row. Day texts are checked under several time zones with
// fixed instants, so the results do not depend on the machine's clock or zone. Facts come from
// real images copied into a temporary folder, with sidecar orientations supplied through a test
// scope. Counting then shows that files which describe the same shape or colour space differently
// end up in one row.
struct DayCase {
    const char* tz;
    Date date;
    Date now;
    const char* expected;
};

}  // namespace

TEST(DayTextTest, TodayAndYesterdayFollowTheLocalCalendarDay) {
    // UTC+10 (POSIX writes the offset with the opposite sign). Local 07/03/2025 00:30 is
    // 06/03/2025 14:30 in UTC, so the same instants fall on other days in UTC.
    const Date now = Date(std::chrono::seconds(1741271400));  // 2025-03-06T14:30:00Z
    const Date localMidnight = now - std::chrono::minutes(30);
    // Local midnight is 14:00 UTC on 6 March. One minute earlier is already yesterday at UTC+10
    // but still 13:59 today in UTC. In UTC the day changes 14 hours further back, so 14 hours and
    // one minute before gives 23:59 on 5 March. In the year-end cases the dates lie 12 and 36
    // hours before now: 20:00 on 31 and on 30 December.
    const DayCase cases[] = {
        {"AEST-10", localMidnight, now, "Today"},
        {"AEST-10", localMidnight - std::chrono::minutes(1), now, "Yesterday"},
        {"AEST-10", localMidnight - std::chrono::hours(24) - std::chrono::minutes(1), now, "05/03/2025"},
        {"UTC0", localMidnight - std::chrono::minutes(1), now, "Today"},
        {"UTC0", localMidnight - std::chrono::hours(14) - std::chrono::minutes(1), now, "Yesterday"},
        // Across a year's end: 01/01/2025 08:00 local.
        {"UTC0", Date(std::chrono::seconds(1735675200)), Date(std::chrono::seconds(1735718400)), "Yesterday"},
        {"UTC0", Date(std::chrono::seconds(1735588800)), Date(std::chrono::seconds(1735718400)), "30/12/2024"},
    };
    for (const auto& c : cases) {
        // The zone has to be set before dayText runs, and the scope lasts for one case.
        test::TimeZoneScope zone(c.tz);
        EXPECT_EQ(dayText(c.date, c.now), c.expected) << c.tz << " " << c.expected;
    }
}

TEST(DayTextTest, DateRowsSortTodayYesterdayThenNewestDayFirst) {
    std::vector<std::string> names = {"12/03/2024", "Today", "01/01/2025", "Yesterday", "02/01/2025"};
    // Dates are written day first, so comparing them as text would misplace them: 12/03/2024 has
    // the greatest text of the three but is the oldest day.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return dateFilterOrder(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"Today", "Yesterday", "02/01/2025", "01/01/2025", "12/03/2024"}));
    // A sort's comparison must be false for equal elements; otherwise the standard algorithms have
    // undefined behaviour.
    EXPECT_FALSE(dateFilterOrder("Today", "Today"));
}

namespace {

class FilterFactsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::FixtureFactsScope facts;
};

// An empty sidecar leaves the file's own orientation in force. An empty orientation marks a file
// without readable pixels, and the loop derives further expectations from it.
struct FixtureCase {
    const char* fixture;
    const char* copyName;
    std::optional<XMPOrientation> sidecar;
    const char* fileType;
    std::optional<std::string> orientation;
    std::optional<std::string> aspectRatio;
    std::optional<std::string> colorProfile;
};

}  // namespace

TEST_F(FilterFactsTest, ImagesTakeTheirTextsFromTheReaderAndTheSidecarOrientationReplacesTheFilesOwn) {
    // An odd number of quarter turns swaps width and height; two turns keep the shape. Ratios go
    // to a nearby common one and need not be exact: 428:640 is about 0.669 and still reads 2:3,
    // and 308:410 is about 0.751 and reads 3:4.
    const FixtureCase cases[] = {
        // 640x428 stored, EXIF orientation 6: shown upright as 428x640.
        {"gdk-pixbuf-2.42.10/bug725582-testrotate.jpg", "rotated.jpg", std::nullopt, "JPEG image", "Portrait",
         "2:3", "sRGB"},
        // The sidecar's 0 turns replace the file's quarter turn.
        {"gdk-pixbuf-2.42.10/bug725582-testrotate.jpg", "unturned.jpg", XMPOrientation{false, 0}, "JPEG image",
         "Landscape", "3:2", "sRGB"},
        // 308x231, orientation 6.
        {"vips-8.14.1/rotation/6.jpg", "six.JPG", std::nullopt, "JPEG image", "Portrait", "3:4",
         "sRGB"},
        // 308x410, orientation 1, turned once by the sidecar; mirroring changes nothing.
        {"vips-8.14.1/rotation/1.jpg", "one.jpg", XMPOrientation{true, 1}, "JPEG image", "Landscape", "4:3",
         "sRGB"},
        {"vips-8.14.1/rotation/1.jpg", "half.jpg", XMPOrientation{false, 2}, "JPEG image", "Portrait", "3:4",
         "sRGB"},
        {"piexif-1.1.3/r_canon.jpg", "square.jpeg", std::nullopt, "JPEG image", "Square", "1:1", "sRGB"},
        {"exiftool-12.57/CanonRaw.cr3", "raw.CR3", std::nullopt, "CR3 image", "Landscape", "3:2", "sRGB"},
        {"exempi-2.6.3/BlueSquare.tif", "blue.tif", std::nullopt, "TIFF image", "Landscape", "5:3",
         "sRGB"},
        // No pixels to read: the file type is its only fact.
        {"gwenview-25.04.3/empty.png", "empty.png", std::nullopt, "PNG image", std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // The copy's name supplies the file type, so .jpg, .JPG and .jpeg must all give "JPEG
        // image".
        const auto url = test::copyFixture(c.fixture, dir / c.copyName);
        // Set for the copy's URL and before extraction, which reads it.
        if (c.sidecar) facts->setSidecarOrientation(url, *c.sidecar);
        const FilterFacts f = extractFilterFacts(BrowserItem::image(ImageFile(url, test::localTime(2025, 1, 1, 0, 0))));
        SCOPED_TRACE(c.copyName);
        EXPECT_FALSE(f.isFolder);
        EXPECT_EQ(f.fileTypeName, c.fileType);
        EXPECT_EQ(f.orientation, c.orientation);
        EXPECT_EQ(f.aspectRatio, c.aspectRatio);
        EXPECT_EQ(f.colorProfile, c.colorProfile);
        // Colour mode and modification date are expected exactly where an orientation is, so the
        // empty PNG has neither, although its ImageFile was given a date.
        EXPECT_EQ(f.colorMode, c.orientation ? std::optional<std::string>("RGB") : std::nullopt);
        EXPECT_EQ(f.dateModified.has_value(), c.orientation.has_value());
        // The image item was given no XMP metadata, and a rating comes from there.
        EXPECT_FALSE(f.rating);
    }
}

// Photos from different cameras and tools that share a shape and a colour space make one row
// each, however their files spell it.
TEST_F(FilterFactsTest, OneShapeAndOneColourSpaceMakeOneRowEach) {
    std::vector<FilterFacts> all;
    for (const auto& [fixture, name] : std::vector<std::pair<const char*, const char*>>{
             {"vips-8.14.1/rotation/1.jpg", "a.jpg"},                      // 308x410, sRGB IEC61966-2-1 black scaled
             {"vips-8.14.1/rotation/6.jpg", "b.jpg"},                      // 231x308 upright, same profile
             {"exiftool-12.57/XMP.jpg", "c.jpg"},                          // sRGB IEC61966-2.1
             {"gwenview-25.04.3/png-with-jpeg-extension.jpg", "d.jpg"},    // sRGB built-in
             {"exiftool-12.57/MWG.jpg", "e.jpg"},                          // no profile
             {"pillow-9.4.0/xmp_tags_orientation.png", "f.png"},           // ColorMatch RGB
         })
        all.push_back(extractFilterFacts(
            BrowserItem::image(ImageFile(test::copyFixture(fixture, dir / name), test::localTime(2025, 1, 1, 0, 0)))));
    const auto counts = FilterOptionCounts::count(all, test::localTime(2025, 1, 2, 0, 0));
    // Three spellings of the sRGB profile and the file without a profile share one row: a to e
    // make five, and f stays apart.
    EXPECT_EQ(counts.colorProfiles, (FilterOptionCounts::Tally{{"sRGB", 5}, {"ColorMatch RGB", 1}}));
    // 308x410 is not exactly 3:4 while 231x308 is, and both must count in the same row.
    EXPECT_EQ(counts.aspectRatios.at("3:4"), 2);
    // A ratio written as a decimal would split the shape into a second row.
    EXPECT_EQ(counts.aspectRatios.count("0.75:1"), 0u);
}

TEST_F(FilterFactsTest, RatingAndLabelComeFromTheItemsXMPAndFoldersHaveOnlyTheirType) {
    struct Case {
        std::optional<XMPMetadata> metadata;
        std::optional<std::int64_t> rating;
        std::optional<std::string> label;
    };
    // An absent rating and a rating of 0 are different facts: the first means no basic section was
    // read, the second an unrated photo that has one.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {test::xmp(3, "Red", false), std::nullopt, std::nullopt},  // no basic section
        {test::xmp(std::nullopt), 0, std::nullopt},                // a basic section without rating is 0
        {test::xmp(3, "Red"), 3, "Red"},
        {test::xmp(5, ""), 5, std::nullopt},  // an empty label is no label
    };
    for (const auto& c : cases) {
        // The file is never created. Type, rating and label must come from the name and the
        // metadata held by the item, without opening anything.
        ImageFile image(dir / "missing.nef", test::localTime(2025, 1, 1, 0, 0));
        image.xmpMetadata = c.metadata;
        const FilterFacts f = extractFilterFacts(BrowserItem::image(image));
        EXPECT_EQ(f.fileTypeName, "NEF image");
        EXPECT_EQ(f.rating, c.rating);
        EXPECT_EQ(f.label, c.label);
        EXPECT_FALSE(f.orientation);  // the file does not exist
    }

    const FilterFacts folder = extractFilterFacts(BrowserItem::folder(dir.path()));
    EXPECT_TRUE(folder.isFolder);
    EXPECT_EQ(folder.fileTypeName, "Folder");
    EXPECT_FALSE(folder.rating || folder.orientation || folder.dateCreated || folder.label);

    // Metadata with no profile information at all still gets a name, so that such photos have a
    // row.
    ImageEXIFMetadata untagged;
    EXPECT_EQ(colorProfileName(untagged), "Untagged");
}
