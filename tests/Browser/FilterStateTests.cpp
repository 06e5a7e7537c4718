// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Filters/FilterOptionCounts.h"
#include "Browser/Filters/FilterState.h"
#include "BrowserTestSupport.h"
#include "FilterTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace vt;
using platform::MainQueue;

namespace {

// Checks how FilterState turns a list of items into counted rows, and what becomes of a selection
// when the rows are rebuilt or cleared. updateOptions() only asks for a rebuild: the rows arrive
// when the main queue runs, and isUpdating() stays true until the manual clock has passed the
// reset delay. rebuild() covers the first of these steps, so a test that cares about the end
// advances the clock itself. Image facts come from the installed fixture reader, and the expanded
// flags of the sections are stored in defaults kept in the temporary folder.
class FilterStateTest : public ::testing::Test {
protected:
    using URL = std::filesystem::path;

    // Members are destroyed in reverse order, so the state goes first, while the clock, facts,
    // defaults and folder it was set up with still exist.
    test::TempDir dir;
    platform::UserDefaults defaults{"filters.test", dir.path() / "defaults"};
    test::FixtureFactsScope facts;
    // The end of every rebuild is delayed work; on a manual clock it never reaches later tests.
    test::ManualClockScope clock;
    std::shared_ptr<FilterState> state = FilterState::make(defaults);

    BrowserItem image(const char* fixture, const char* name, std::optional<XMPMetadata> metadata = std::nullopt) {
        ImageFile file(test::copyFixture(fixture, dir / name), test::at(0));
        file.xmpMetadata = std::move(metadata);
        return BrowserItem::image(file);
    }
    // Returns with the rows in place but the state still updating, as the clock has not moved.
    void rebuild(std::vector<BrowserItem> items, bool keepSelection) {
        state->updateOptions(std::move(items), keepSelection);
        MainQueue::drain();
    }
    // The folder of the row tests: six images of five types, one unreadable, two subfolders.
    std::vector<BrowserItem> folder() {
        // Positions matter to the kept-selection test: the first item carries the only "Red" label
        // and the last is a folder. e.heic has no XMP, so it adds to neither ratings nor labels,
        // while b.CR3 has a basic section without rating and counts as 0.
        return {image("piexif-1.1.3/r_canon.jpg", "a.jpg", test::xmp(5, "Red")),
                image("exiftool-12.57/CanonRaw.cr3", "b.CR3", test::xmp(std::nullopt)),
                image("exempi-2.6.3/BlueSquare.png", "c.png", test::xmp(2, "violet")),
                image("exempi-2.6.3/BlueSquare.tif", "d.tif", test::xmp(5, "Teal")),
                image("exiv2-0.27.6/Stonehenge.heic", "e.heic"),
                image("gwenview-25.04.3/empty.png", "f.png", test::xmp(2, "")),
                BrowserItem::folder(dir / "Sub1"),
                BrowserItem::folder(dir / "Sub2")};
    }

    // Writes a row as name, count and a star when selected, such as "JPEG image 1 *", so one
    // comparison covers all three and the order.
    template <class Row>
    static std::vector<std::string> rowNames(const std::vector<Row>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.name + " " + std::to_string(row.count) + (row.isSelected ? " *" : ""));
        return out;
    }
    template <class Row>
    static void select(platform::Published<std::vector<Row>>& list, const std::string& name) {
        auto rows = list.get();
        for (auto& row : rows)
            if (row.name == name) row.isSelected = true;
        list.set(std::move(rows));
    }
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(FilterStateTest, RowsOfAFolderAreCountedAndOrderedPerCategory) {
    rebuild(folder(), false);

    // All eight items are counted here: f.png has a type although it cannot be read, which makes
    // the PNG count 2.
    EXPECT_EQ(rowNames(state->fileTypes().get()),
              (Names{"CR3 image 1", "Folder 2", "HEIC image 1", "JPEG image 1", "PNG image 2", "TIFF image 1"}));
    std::vector<std::optional<std::string>> icons;
    for (const auto& row : state->fileTypes().get()) icons.push_back(row.icon);
    EXPECT_EQ(icons, (std::vector<std::optional<std::string>>{std::nullopt, "folder", std::nullopt, "doc", "doc", "doc"}));

    // Orientation, ratio, mode and profile each add up to 5, since they come from reading the
    // image and f.png gives nothing.
    EXPECT_EQ(rowNames(state->orientationFilters().get()), (Names{"Landscape 4", "Square 1"}));
    EXPECT_EQ(rowNames(state->aspectRatioFilters().get()), (Names{"1:1 1", "3:2 2", "5:3 2"}));
    EXPECT_EQ(rowNames(state->colorModeFilters().get()), (Names{"RGB 5"}));
    EXPECT_EQ(rowNames(state->colorProfileFilters().get()), (Names{"sRGB 5"}));

    std::vector<std::pair<std::int64_t, std::int64_t>> ratings;
    for (const auto& row : state->ratingFilters().get()) ratings.emplace_back(row.rating, row.count);
    // Ratings come from the XMP, so the unreadable f.png counts: 5 is a.jpg and d.tif, 2 is c.png
    // and f.png, 0 is b.CR3.
    EXPECT_EQ(ratings, (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 2}, {2, 2}, {0, 1}}));

    // Upper case sorts first; "violet" is drawn purple, "Teal" has no colour; an empty label
    // has no row.
    EXPECT_EQ(rowNames(state->colorLabelFilters().get()), (Names{"Red 1", "Teal 1", "violet 1"}));
    std::vector<std::optional<LabelDisplayColor>> colors;
    for (const auto& row : state->colorLabelFilters().get()) colors.push_back(row.color);
    EXPECT_EQ(colors, (std::vector<std::optional<LabelDisplayColor>>{LabelDisplayColor::red, std::nullopt,
                                                                     LabelDisplayColor::purple}));
    // Summed over the rows because their names depend on when the fixtures were copied.
    std::int64_t modified = 0;
    for (const auto& row : state->dateModifiedFilters().get()) modified += row.count;
    EXPECT_EQ(modified, 5);  // the unreadable image has no dates

    // Folders count as file types only.
    rebuild({BrowserItem::folder(dir / "Sub1"), BrowserItem::folder(dir / "Sub2")}, false);
    EXPECT_EQ(rowNames(state->fileTypes().get()), (Names{"Folder 2"}));
    EXPECT_TRUE(state->orientationFilters()->empty() && state->ratingFilters()->empty() &&
                state->dateCreatedFilters()->empty() && state->colorLabelFilters()->empty());
}

TEST_F(FilterStateTest, DayRowsAreTodayYesterdayThenDatesWithTheInjectedClockAndTimeZone) {
    test::TimeZoneScope zone("AEST-10");
    clock.clock().setNow(test::localTime(2025, 3, 7, 23, 30));
    // late.jpg and eve.jpg are a minute apart across local midnight, yet both fall on 6 March in
    // UTC (14:00 and 13:59), so only local days separate them. The two files of 31 December share
    // one row, which precedes 12/03/2024 because rows go by date, newest first; sorted as text it
    // would come after.
    const struct {
        const char* name;
        Date modified;
    } files[] = {{"late.jpg", test::localTime(2025, 3, 7, 0, 0)},
                 {"eve.jpg", test::localTime(2025, 3, 6, 23, 59)},
                 {"old.jpg", test::localTime(2024, 12, 31, 12, 0)},
                 {"older.jpg", test::localTime(2024, 3, 12, 12, 0)},
                 {"also-old.jpg", test::localTime(2024, 12, 31, 8, 0)}};
    std::vector<BrowserItem> items;
    for (const auto& f : files) {
        items.push_back(image("piexif-1.1.3/r_canon.jpg", f.name));
        std::filesystem::last_write_time(dir / f.name, std::filesystem::file_time_type::clock::from_sys(f.modified));
    }
    rebuild(items, false);
    EXPECT_EQ(rowNames(state->dateModifiedFilters().get()),
              (Names{"Today 1", "Yesterday 1", "31/12/2024 2", "12/03/2024 1"}));
}

TEST_F(FilterStateTest, AKeptSelectionFollowsNamesAndRatingsIncludingRowsSelectedWhileCounting) {
    auto items = folder();
    rebuild(items, false);
    // Kept to show that a rebuild makes new rows with new ids, so the selection has to be carried
    // over by name.
    const UUID jpegID = state->fileTypes()->at(3).id;
    select(state->fileTypes(), "JPEG image");
    select(state->colorLabelFilters(), "Red");
    auto ratings = state->ratingFilters().get();
    ratings.back().isSelected = true;  // rating 0
    state->ratingFilters().set(ratings);

    // The label "Red" goes away; "Landscape" is selected after the rebuild was asked for.
    items[0].imageFile()->xmpMetadata = test::xmp(5);
    items.pop_back();
    state->updateOptions(items, true);
    // The queue has not been drained, so this marks a row of the old list. The rebuild has to read
    // the selection when it replaces the rows, not when it is asked for, or this choice would be
    // lost.
    select(state->orientationFilters(), "Landscape");
    MainQueue::drain();

    EXPECT_EQ(rowNames(state->fileTypes().get()),
              (Names{"CR3 image 1", "Folder 1", "HEIC image 1", "JPEG image 1 *", "PNG image 2", "TIFF image 1"}));
    EXPECT_NE(state->fileTypes()->at(3).id, jpegID);
    EXPECT_EQ(rowNames(state->colorLabelFilters().get()), (Names{"Teal 1", "violet 1"}));
    EXPECT_TRUE(state->ratingFilters()->back().isSelected);
    EXPECT_FALSE(state->ratingFilters()->front().isSelected);
    EXPECT_EQ(rowNames(state->orientationFilters().get()), (Names{"Landscape 4 *", "Square 1"}));

    rebuild(items, false);
    EXPECT_TRUE(FilterSelection::of(*state).isEmpty());
}

TEST_F(FilterStateTest, ClearAllAssignsEveryListAndIsUpdatingEndsATenthOfASecondLater) {
    state->updateOptions(folder(), false);
    EXPECT_TRUE(state->isUpdating());
    MainQueue::drain();
    EXPECT_TRUE(state->isUpdating());
    clock.advance(FilterState::updatingResetDelaySeconds);
    EXPECT_FALSE(state->isUpdating());

    select(state->aspectRatioFilters(), "3:2");
    const auto before = state->aspectRatioFilters().get();
    int changes = 0, ends = 0;
    // Subscribed after select() and after the first rebuild ended, so both counters see clearAll()
    // alone.
    auto counting = state->objectWillChange().subscribe([&] { ++changes; });
    auto ending = state->updatingDidEnd().subscribe([&] { ++ends; });
    state->clearAll();
    // One assignment for each of the nine lists, also those with nothing selected; raising
    // isUpdating() adds no notification of its own.
    EXPECT_EQ(changes, 9);
    EXPECT_TRUE(state->isUpdating());
    ASSERT_EQ(state->aspectRatioFilters()->size(), before.size());
    // Unlike a rebuild, a clear keeps ids and counts and only turns the selection off.
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(state->aspectRatioFilters()->at(i).id, before[i].id);
        EXPECT_EQ(state->aspectRatioFilters()->at(i).count, before[i].count);
        EXPECT_FALSE(state->aspectRatioFilters()->at(i).isSelected);
    }
    clock.advance(FilterState::updatingResetDelaySeconds - 0.01);
    EXPECT_TRUE(state->isUpdating());
    clock.advance(0.01);
    EXPECT_FALSE(state->isUpdating());
    EXPECT_EQ(ends, 1);
}

TEST_F(FilterStateTest, SectionsAreExpandedExceptDateModifiedUntilStoredOtherwise) {
    struct Case {
        SectionFlag& flag;
        const char* key;
        bool fallback;
    };
    const Case cases[] = {
        {state->isFileTypeExpanded(), "filterPanel.isFileTypeExpanded", true},
        {state->isDateCreatedExpanded(), "filterPanel.isDateCreatedExpanded", true},
        {state->isDateModifiedExpanded(), "filterPanel.isDateModifiedExpanded", false},
        {state->isOrientationExpanded(), "filterPanel.isOrientationExpanded", true},
        {state->isAspectRatioExpanded(), "filterPanel.isAspectRatioExpanded", true},
        {state->isColorModeExpanded(), "filterPanel.isColorModeExpanded", true},
        {state->isColorProfileExpanded(), "filterPanel.isColorProfileExpanded", true},
        {state->isRatingExpanded(), "filterPanel.isRatingExpanded", true},
        {state->isColorLabelExpanded(), "filterPanel.isColorLabelExpanded", true},
    };
    for (const auto& c : cases) {
        // The fallback shows only while nothing is stored, so it is checked before the write.
        // Reading the key back from the defaults pins its name: under another name, stored choices
        // would no longer be found.
        EXPECT_EQ(c.flag.get(), c.fallback) << c.key;
        c.flag.set(!c.fallback);
        EXPECT_EQ(defaults.optionalBool(c.key), !c.fallback) << c.key;
    }
    auto again = FilterState::make(defaults);
    EXPECT_TRUE(again->isDateModifiedExpanded().get());
    EXPECT_FALSE(again->isRatingExpanded().get());
}

// A slow count for the folder left behind must not land over the new folder's rows.
TEST_F(FilterStateTest, OfOverlappingRebuildsTheLastOneAskedForWins) {
    const auto oldImage = image("piexif-1.1.3/r_canon.jpg", "old.jpg");
    const auto newImage = image("exempi-2.6.3/BlueSquare.png", "new.png");
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    // Runs on the thread that reads the image, so only the count of old.jpg stops at the gate; the
    // count of new.png goes on.
    facts->setOnRead([&, opened](const URL& url) {
        if (url.filename() == "old.jpg") opened.wait();
    });
    state->updateOptions({oldImage}, false);
    state->updateOptions({newImage}, false);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls with runPending() because the old count is still held. After five seconds it gives up,
    // so rows that never come fail the check below rather than hang the test.
    while (state->fileTypes()->empty() && std::chrono::steady_clock::now() < giveUp) {
        MainQueue::runPending();
        std::this_thread::yield();
    }
    EXPECT_EQ(rowNames(state->fileTypes().get()), (Names{"PNG image 1"}));

    // Lets the overtaken count finish; its "JPEG image 1" must be thrown away.
    gate.set_value();
    MainQueue::drain();
    EXPECT_EQ(rowNames(state->fileTypes().get()), (Names{"PNG image 1"}));
    // Counts the rebuilds asked for, including the one whose rows were dropped.
    EXPECT_EQ(state->rebuildGeneration(), 2);
}
