// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sort/GridSort.h"
#include "Platform/Text/LocalizedStandardCompare.h"
#include "BrowserTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vt;
using test::at;
using test::names;

namespace {

// Sorts small lists of browser items by each key and compares the resulting names. The sort draws
// on several sources: folder dates from the file system, image dates and sizes from the cached
// facts, and ratings and labels from the metadata attached to each image. The fixture sets these
// up so that the keys give different orders, and so that some items lack a value. Further tests
// cover ties, numbers in names, lists too short to sort, label ranks and the name comparison
// underneath.
void setModificationTime(const std::filesystem::path& path, Date when) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    // The first entry is the access time and the second the modification time. Both get whole
    // seconds, with any fraction dropped.
    const timespec times[2] = {{seconds.count(), 0}, {seconds.count(), 0}};
    // A failed assertion returns from this helper only; the test that called it still runs on and
    // is marked as failed.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Either value may be left out: a missing rating is sorted as 0, a missing label as rank 0.
BasicXMPMetadata basic(std::optional<std::int64_t> rating, std::optional<std::string> label) {
    BasicXMPMetadata b;
    b.rating = rating;
    b.label = std::move(label);
    return b;
}

// Two folders and four images whose facts differ per key; see each key's rows below.
class GridSortFixture : public ::testing::Test {
protected:
    // The folders are made for real because their dates are read from disk. The images exist only
    // as items with cached facts, so no image file is written.
    void SetUp() override {
        const auto alpha = dir / "Alpha";
        const auto kappa = dir / "Kappa";
        std::filesystem::create_directories(alpha);
        std::filesystem::create_directories(kappa);
        // Alpha gets the latest date of all and Kappa the earliest. With folders mixed in, sorting
        // by date modified therefore puts them at opposite ends, with the images at 10, 20, 30 and
        // 40 between 5 and 50.
        setModificationTime(alpha, at(50));
        setModificationTime(kappa, at(5));

        // IMG_10: captured at 30, 300 bytes, five stars, red, modified at 10 (listing date).
        auto img10 = ImageFile(dir / "IMG_10.jpg", at(10));
        // The record holds capture date, creation date, modification date and size in bytes, in
        // that order.
        facts->cache(img10.url(), {at(30), std::nullopt, std::nullopt, 300});
        img10.xmpMetadata = withBasic(basic(5, "Red"));
        // IMG_2: captured at 10, 100 bytes, a basic block without rating (counts 0), green.
        auto img2 = ImageFile(dir / "IMG_2.JPG", at(20));
        facts->cache(img2.url(), {at(10), std::nullopt, std::nullopt, 100});
        img2.xmpMetadata = withBasic(basic(std::nullopt, "green"));
        // img_3: never read by the EXIF reader, no sidecar: no capture date and no size.
        auto img3 = ImageFile(dir / "img_3.png", at(30));
        // Photo: no capture date but a creation date (20), 200 bytes, three stars, purple;
        // the reader's modification date (40) wins over the listing's (1).
        auto photo = ImageFile(dir / "Photo.cr3", at(1));
        // The creation date stands in for the missing capture date, so by capture date this image
        // falls between IMG_2 at 10 and IMG_10 at 30.
        facts->cache(photo.url(), {std::nullopt, at(20), at(40), 200});
        photo.xmpMetadata = withBasic(basic(3, "Purple"));

        // The items go in shuffled, in an order that no row of the big table expects, so a sort
        // that returned its input unchanged would fail each row.
        items.push_back(BrowserItem::image(img3));
        items.push_back(BrowserItem::folder(kappa));
        items.push_back(BrowserItem::image(img10));
        items.push_back(BrowserItem::folder(alpha));
        items.push_back(BrowserItem::image(photo));
        items.push_back(BrowserItem::image(img2));
    }

    static XMPMetadata withBasic(BasicXMPMetadata b) {
        XMPMetadata xmp;
        xmp.basic = std::move(b);
        return xmp;
    }

    test::TempDir tempDir;
    std::filesystem::path dir = tempDir.path();
    // Installed before SetUp runs, since SetUp fills the cache through it.
    test::ImageFactsScope facts;
    std::vector<BrowserItem> items;
};

}  // namespace

// Reversing a direction turns round the key's values but not the ties. By color label the ranks
// are Red 1, green 3, Purple 5 and 0 for the rest. Mixed and ascending gives Alpha, img_3, Kappa,
// IMG_10, IMG_2, Photo; descending gives Photo, IMG_2, IMG_10 and then again Alpha, img_3, Kappa,
// by ascending name. Only the name key itself turns the names round.
TEST_F(GridSortFixture, EveryKeyInBothDirectionsWithFoldersFirstAndMixed) {
    using K = GridSortKey;
    using Names = std::vector<std::string>;
    // With folders first, the folders form a block of their own that is sorted too: by direction
    // for name and date modified, and by ascending name for keys that do not tell them apart.
    const struct {
        K key;
        bool ascending;
        bool foldersFirst;
        Names expected;
    } cases[] = {
        {K::name, true, true, {"Alpha", "Kappa", "IMG_2.JPG", "img_3.png", "IMG_10.jpg", "Photo.cr3"}},
        {K::name, false, true, {"Kappa", "Alpha", "Photo.cr3", "IMG_10.jpg", "img_3.png", "IMG_2.JPG"}},
        {K::name, true, false, {"Alpha", "IMG_2.JPG", "img_3.png", "IMG_10.jpg", "Kappa", "Photo.cr3"}},
        {K::name, false, false, {"Photo.cr3", "Kappa", "IMG_10.jpg", "img_3.png", "IMG_2.JPG", "Alpha"}},
        // Items without a capture date come last in both directions, by name.
        {K::captureDate, true, true, {"Alpha", "Kappa", "IMG_2.JPG", "Photo.cr3", "IMG_10.jpg", "img_3.png"}},
        {K::captureDate, false, true, {"Alpha", "Kappa", "IMG_10.jpg", "Photo.cr3", "IMG_2.JPG", "img_3.png"}},
        {K::captureDate, true, false, {"IMG_2.JPG", "Photo.cr3", "IMG_10.jpg", "Alpha", "img_3.png", "Kappa"}},
        {K::captureDate, false, false, {"IMG_10.jpg", "Photo.cr3", "IMG_2.JPG", "Alpha", "img_3.png", "Kappa"}},
        {K::dateModified, true, true, {"Kappa", "Alpha", "IMG_10.jpg", "IMG_2.JPG", "img_3.png", "Photo.cr3"}},
        {K::dateModified, false, true, {"Alpha", "Kappa", "Photo.cr3", "img_3.png", "IMG_2.JPG", "IMG_10.jpg"}},
        {K::dateModified, true, false, {"Kappa", "IMG_10.jpg", "IMG_2.JPG", "img_3.png", "Photo.cr3", "Alpha"}},
        {K::dateModified, false, false, {"Alpha", "Photo.cr3", "img_3.png", "IMG_2.JPG", "IMG_10.jpg", "Kappa"}},
        {K::fileSize, true, true, {"Alpha", "Kappa", "IMG_2.JPG", "Photo.cr3", "IMG_10.jpg", "img_3.png"}},
        {K::fileSize, false, true, {"Alpha", "Kappa", "IMG_10.jpg", "Photo.cr3", "IMG_2.JPG", "img_3.png"}},
        {K::fileSize, true, false, {"IMG_2.JPG", "Photo.cr3", "IMG_10.jpg", "Alpha", "img_3.png", "Kappa"}},
        {K::fileSize, false, false, {"IMG_10.jpg", "Photo.cr3", "IMG_2.JPG", "Alpha", "img_3.png", "Kappa"}},
        // Unrated items and rating 0 sort together; folders count as 0 too when mixed in.
        {K::rating, true, true, {"Alpha", "Kappa", "IMG_2.JPG", "img_3.png", "Photo.cr3", "IMG_10.jpg"}},
        {K::rating, false, true, {"Alpha", "Kappa", "IMG_10.jpg", "Photo.cr3", "IMG_2.JPG", "img_3.png"}},
        {K::rating, true, false, {"Alpha", "IMG_2.JPG", "img_3.png", "Kappa", "Photo.cr3", "IMG_10.jpg"}},
        {K::rating, false, false, {"IMG_10.jpg", "Photo.cr3", "Alpha", "IMG_2.JPG", "img_3.png", "Kappa"}},
        {K::colorLabel, true, true, {"Alpha", "Kappa", "img_3.png", "IMG_10.jpg", "IMG_2.JPG", "Photo.cr3"}},
        {K::colorLabel, false, true, {"Alpha", "Kappa", "Photo.cr3", "IMG_2.JPG", "IMG_10.jpg", "img_3.png"}},
        {K::colorLabel, true, false, {"Alpha", "img_3.png", "Kappa", "IMG_10.jpg", "IMG_2.JPG", "Photo.cr3"}},
        {K::colorLabel, false, false, {"Photo.cr3", "IMG_2.JPG", "IMG_10.jpg", "Alpha", "img_3.png", "Kappa"}},
        // Kinds: "CR3 image" < "Folder" < "JPEG image" < "PNG image"; equal kinds by name.
        {K::fileType, true, true, {"Alpha", "Kappa", "Photo.cr3", "IMG_2.JPG", "IMG_10.jpg", "img_3.png"}},
        {K::fileType, false, true, {"Alpha", "Kappa", "img_3.png", "IMG_2.JPG", "IMG_10.jpg", "Photo.cr3"}},
        {K::fileType, true, false, {"Photo.cr3", "Alpha", "Kappa", "IMG_2.JPG", "IMG_10.jpg", "img_3.png"}},
        {K::fileType, false, false, {"img_3.png", "IMG_2.JPG", "IMG_10.jpg", "Alpha", "Kappa", "Photo.cr3"}},
    };
    for (const auto& c : cases) {
        const GridSortOrder order{c.key, c.ascending, c.foldersFirst};
        EXPECT_EQ(names(sortBrowserItems(items, order)), c.expected)
            << c.key.rawValue() << (c.ascending ? " ascending" : " descending")
            << (c.foldersFirst ? ", folders first" : ", mixed");
    }
}

// A missing date must not count as the earliest one, or the folder would lead the ascending order.
// It stays behind Alpha and Kappa in both directions, and in the mixed list behind the images too.
TEST_F(GridSortFixture, AFolderWithoutAReadableDateStandsAfterTheDatedItems) {
    items.push_back(BrowserItem::folder(dir / "Gone"));  // no such folder
    for (bool ascending : {true, false}) {
        const auto sorted = names(sortBrowserItems(items, {GridSortKey::dateModified, ascending, false}));
        EXPECT_EQ(sorted.back(), "Gone");
        const auto foldersFirst = names(sortBrowserItems(items, {GridSortKey::dateModified, ascending, true}));
        // Alpha and Kappa take places 0 and 1, so index 2 is the last folder and the four images
        // follow it.
        EXPECT_EQ(foldersFirst[2], "Gone");  // last of the folders
    }
}

// Sorting the list and its reverse shows that the result follows the input rather than some hidden
// rule such as byte order. A descending sort made by reversing the ascending result would fail
// here, because it would turn the ties round as well.
TEST(GridSort, TiesKeepTheirInputOrderInBothDirections) {
    test::ImageFactsScope facts;
    // Same capture date, names equal to the localized comparison.
    std::vector<BrowserItem> items = {test::imageItem("/p/a.jpg"), test::imageItem("/p/A.jpg"),
                                      test::imageItem("/p/Á.jpg")};
    for (const auto& item : items) facts->cache(item.imageFile()->url(), {at(7), {}, {}, 1});
    // The same paths as above, so these items find the facts that were cached for the first list.
    std::vector<BrowserItem> reversed = {test::imageItem("/p/Á.jpg"), test::imageItem("/p/A.jpg"),
                                         test::imageItem("/p/a.jpg")};
    // Name ties directly. Capture date ties first on the date and then again on the name, so both
    // levels are covered.
    for (const auto key : {GridSortKey::name, GridSortKey::captureDate}) {
        for (bool ascending : {true, false}) {
            const GridSortOrder order{key, ascending, true};
            EXPECT_EQ(names(sortBrowserItems(items, order)), names(items));
            EXPECT_EQ(names(sortBrowserItems(reversed, order)), names(reversed));
        }
    }
}

// Compared character by character, IMG_10 would stand before IMG_2, since "1" is less than "2".
// The digits are read as one number instead, so 2 comes before 10.
TEST(GridSort, NumbersInNamesCompareByValue) {
    test::ImageFactsScope facts;
    std::vector<BrowserItem> items = {test::imageItem("/p/IMG_10.jpg"), test::imageItem("/p/IMG_2.jpg"),
                                      test::imageItem("/p/IMG_1.jpg"), test::imageItem("/p/IMG_100.jpg")};
    EXPECT_EQ(names(sortBrowserItems(items, {GridSortKey::name, true, true})),
              (std::vector<std::string>{"IMG_1.jpg", "IMG_2.jpg", "IMG_10.jpg", "IMG_100.jpg"}));
    EXPECT_EQ(names(sortBrowserItems(items, {GridSortKey::name, false, true})),
              (std::vector<std::string>{"IMG_100.jpg", "IMG_10.jpg", "IMG_2.jpg", "IMG_1.jpg"}));
}

TEST(GridSort, ShortListsComeBackWithoutGatheringFacts) {
    test::ImageFactsScope facts;
    // Capture date is a key that needs image metadata, so a sort that gathered facts would show up
    // in the lookup count below. With fewer than two items there is nothing to compare.
    EXPECT_TRUE(sortBrowserItems({}, {GridSortKey::captureDate, true, true}).empty());
    const auto one = sortBrowserItems({test::imageItem("/p/x.jpg")}, {GridSortKey::captureDate, true, true});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(facts->cacheLookups(), 0);
}

// A missing label and an empty one both rank 0, so they lead in ascending order. Known names match
// in any case, Purple and Violet share rank 5, and a name outside the known ones, such as orange,
// gets 6 and stands behind them.
TEST(GridSort, ColorLabelRanks) {
    const struct {
        std::optional<std::string> label;
        int rank;
    } cases[] = {{std::nullopt, 0}, {"", 0},       {"red", 1},    {"RED", 1},     {"Yellow", 2},
                 {"green", 3},      {"Blue", 4},   {"purple", 5}, {"Violet", 5},  {"orange", 6}};
    for (const auto& c : cases) EXPECT_EQ(colorLabelRank(c.label), c.rank) << c.label.value_or("<none>");
}

// Results are exactly -1, 0 or 1, and 0 means equal for sorting, not identical text: "img_1" and
// "IMG_1" tie, as do "é" and "e".
TEST(LocalizedStandardCompare, IgnoresCaseAndAccentsAndComparesNumbersByValue) {
    const struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"IMG_2", "IMG_10", -1}, {"file10", "file9", 1}, {"a", "B", -1},   {"img_1", "IMG_1", 0},
        {"é", "e", 0},           {"Zed", "apple", 1},    {"a 2", "a 10", -1}, {"", "a", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::localizedStandardCompare(c.a, c.b), c.result) << c.a << " vs " << c.b;
        // Swapping the sides must negate the result, with 0 staying 0. A sort relies on this: a
        // comparison that put both sides first would give no consistent order.
        EXPECT_EQ(platform::localizedStandardCompare(c.b, c.a), -c.result) << c.b << " vs " << c.a;
    }
}
