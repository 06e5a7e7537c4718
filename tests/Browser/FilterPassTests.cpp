// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Filters/FilterSelection.h"
#include "Browser/Filters/FilterState.h"
#include "FilterTestSupport.h"
#include "FolderModelFixture.h"
#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

using namespace vt;
using platform::MainQueue;

namespace {

// Checks which browser items survive a set of selected filter rows, first in the matcher alone and
// then through the folder model. The matcher tests hand the items of shoot() and a selection built
// from row names straight to FolderManager::filterItems. The model tests set the items, let the
// filter state build its rows, select some and read what is published as filteredItems. On that
// path the passes need the main queue to run, and a rebuild ends only when the manual clock
// advances.
class FilterPassTest : public test::FolderModelTest {
protected:
    test::FixtureFactsScope fixtureFacts;

    BrowserItem image(const char* fixture, const char* name, std::optional<XMPMetadata> metadata = std::nullopt) {
        ImageFile file(test::copyFixture(fixture, dir / "Shoot" / name), test::at(0));
        file.xmpMetadata = std::move(metadata);
        return BrowserItem::image(file);
    }
    // Landscape CR3 rated 5 "Red"; square JPEG rated 5 "red"; portrait JPEG whose basic
    // section has no rating; a JPEG the sidecar turns to landscape 4:3, without XMP; an
    // unreadable PNG; a subfolder.
    std::vector<BrowserItem> shoot() {
        auto items = std::vector<BrowserItem>{
            image("exiftool-12.57/CanonRaw.cr3", "land.CR3", test::xmp(5, "Red")),
            image("piexif-1.1.3/r_canon.jpg", "square.jpg", test::xmp(5, "red")),
            image("vips-8.14.1/rotation/6.jpg", "portrait.jpg", test::xmp(std::nullopt)),
            image("vips-8.14.1/rotation/1.jpg", "turned.jpg"),
            image("gwenview-25.04.3/empty.png", "empty.png", test::xmp(0, "Red")),
            BrowserItem::folder(dir / "Shoot" / "Sub")};
        // The reader looks orientations up by exact path, so this has to be spelled as image()
        // builds it.
        fixtureFacts->setSidecarOrientation(dir / "Shoot" / "turned.jpg", XMPOrientation{false, 1});
        return items;
    }
    // Leaves the named row as the only selected one of its list: other rows are switched off, and
    // a name without a row clears them all.
    template <class Row>
    static void selectRow(platform::Published<std::vector<Row>>& list, const std::string& name) {
        auto rows = list.get();
        for (auto& row : rows) row.isSelected = row.name == name;
        list.set(std::move(rows));
    }
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(FilterPassTest, ItemsPassEveryCategoryWithASelectedRowAndAnyRowWithinOne) {
    const auto items = shoot();
    struct Case {
        const char* what;
        test::SelectedRows rows;
        Names expected;
    };
    // Categories are joined by "and", rows within one by "or". Landscape or Square lets land.CR3,
    // square.jpg and turned.jpg through; adding rating 5 drops turned.jpg, which has no XMP. In
    // the last case land.CR3 has a listed type and label but rating 5, so only empty.png meets all
    // three. Sub passes unless file types are selected without Folder. Expected names keep the
    // order of shoot().
    const Case cases[] = {
        {"nothing selected", {}, {"land.CR3", "square.jpg", "portrait.jpg", "turned.jpg", "empty.png", "Sub"}},
        {"only folders", {.fileTypes = {"Folder"}}, {"Sub"}},
        {"a type without Folder", {.fileTypes = {"JPEG image"}}, {"square.jpg", "portrait.jpg", "turned.jpg"}},
        {"Folder and a type", {.fileTypes = {"Folder", "JPEG image"}}, {"square.jpg", "portrait.jpg", "turned.jpg", "Sub"}},
        {"two orientations", {.orientations = {"Landscape", "Square"}}, {"land.CR3", "square.jpg", "turned.jpg", "Sub"}},
        {"and a rating", {.orientations = {"Landscape", "Square"}, .ratings = {5}}, {"land.CR3", "square.jpg", "Sub"}},
        {"a label in any case", {.colorLabels = {"RED"}}, {"land.CR3", "square.jpg", "empty.png", "Sub"}},
        // Rating 0 is a basic section without rating, never an image without XMP.
        {"rating 0", {.ratings = {0}}, {"portrait.jpg", "empty.png", "Sub"}},
        {"the sidecar's turn", {.aspectRatios = {"4:3"}}, {"turned.jpg", "Sub"}},
        {"no reader facts", {.colorModes = {"RGB"}}, {"land.CR3", "square.jpg", "portrait.jpg", "turned.jpg", "Sub"}},
        // Every spelling of sRGB, untagged included, is the one sRGB row.
        {"a profile", {.colorProfiles = {"sRGB"}}, {"land.CR3", "square.jpg", "portrait.jpg", "turned.jpg", "Sub"}},
        {"across categories", {.fileTypes = {"CR3 image", "PNG image"}, .colorLabels = {"red"}, .ratings = {0}},
         {"empty.png"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::names(FolderManager::filterItems(items, c.rows.selection())), c.expected) << c.what;
}

TEST_F(FilterPassTest, ADayRowStopsMatchingAtMidnight) {
    // Must come before localTime(), which converts in the current zone. The zone is ten hours
    // ahead of UTC, so 23:30 on 7 March and 00:30 on 8 March are 13:30 and 14:30 of one UTC day;
    // only local days tell them apart.
    test::TimeZoneScope zone("AEST-10");
    test::ManualClockScope clock;
    clock.clock().setNow(test::localTime(2025, 3, 7, 23, 30));
    auto items = shoot();
    std::filesystem::last_write_time(dir / "Shoot" / "square.jpg",
                                     std::filesystem::file_time_type::clock::from_sys(test::localTime(2025, 3, 7, 9, 0)));
    // Built once and used on both sides of midnight: the same selection has to follow the clock,
    // so "Today" cannot be fixed to a date when the row is read.
    const auto rows = test::SelectedRows{.datesModified = {"Today"}}.selection();
    EXPECT_EQ(test::names(FolderManager::filterItems(items, rows)), (Names{"square.jpg", "Sub"}));
    clock.clock().setNow(test::localTime(2025, 3, 8, 0, 30));
    EXPECT_EQ(test::names(FolderManager::filterItems(items, rows)), (Names{"Sub"}));
    EXPECT_EQ(test::names(FolderManager::filterItems(items, test::SelectedRows{.datesModified = {"Yesterday"}}.selection())),
              (Names{"square.jpg", "Sub"}));
}

TEST_F(FilterPassTest, SelectedRowsNarrowTheGridAndOnlyTheNewestPassPublishes) {
    test::ManualClockScope clock;
    model->currentItems().set(shoot());
    auto& rows = model->filterState();
    rows.updateOptions(model->currentItems().get(), false);
    // Ends the rebuild, so that the rows exist before selectRow marks one and the next pass is not
    // held back.
    clock.advance(FilterState::updatingResetDelaySeconds);
    EXPECT_EQ(model->filteredItems()->size(), 6u);
    EXPECT_FALSE(model->isFilteringInProgress().get());

    selectRow(rows.fileTypes(), "JPEG image");
    model->applyFilters();
    // Read after both requests and before the queue runs, so the difference below counts what
    // these two passes publish.
    const auto publications = model->sortGeneration();
    MainQueue::drain();
    EXPECT_EQ(test::names(model->filteredItems().get()), (Names{"portrait.jpg", "square.jpg", "turned.jpg"}));
    EXPECT_EQ(model->sortGeneration(), publications + 1);  // both passes matched, one published
    EXPECT_FALSE(model->isFilteringInProgress().get());

    // A pass that is matching when a clear begins is superseded by passes that take the
    // shortcut of the clear; the flag still comes back to false.
    auto ratings = rows.ratingFilters().get();
    // The front row is rating 5. With "JPEG image" still selected only square.jpg has both, so a
    // stale result would leave one item in the grid, not six.
    ratings.front().isSelected = true;
    rows.ratingFilters().set(ratings);
    // Starts the pass without waiting for its result; drain() would let it finish before the
    // clear.
    MainQueue::runPending();
    EXPECT_TRUE(model->isFilteringInProgress().get());
    rows.clearAll();
    MainQueue::drain();
    EXPECT_EQ(model->filteredItems()->size(), 6u);
    EXPECT_FALSE(model->isFilteringInProgress().get());
}

TEST_F(FilterPassTest, ARebuildThatKeepsTheSelectionFiltersAgainWhenItEnds) {
    test::ManualClockScope clock;
    model->currentItems().set(shoot());
    auto& rows = model->filterState();
    rows.updateOptions(model->currentItems().get(), false);
    clock.advance(FilterState::updatingResetDelaySeconds);
    selectRow(rows.fileTypes(), "JPEG image");
    MainQueue::drain();
    ASSERT_EQ(test::names(model->filteredItems().get()), (Names{"portrait.jpg", "square.jpg", "turned.jpg"}));

    // New items arrive (as a sidecar fill merges) and the rows are rebuilt keeping the
    // selection: while that runs the grid keeps its filtered items, never the unmatched ones.
    auto items = model->currentItems().get();
    items.push_back(image("piexif-1.1.3/r_casio.jpg", "added.jpg"));
    model->currentItems().set(items);
    // Asked for before the rebuild starts and still unpublished when it does, so this pass too
    // must hold back until the rebuild ends.
    model->applyFilters();
    rows.updateOptions(items, true);
    MainQueue::drain();
    EXPECT_TRUE(rows.fileTypes()->at(2).isSelected);  // "JPEG image", rebuilt
    EXPECT_EQ(test::names(model->filteredItems().get()), (Names{"portrait.jpg", "square.jpg", "turned.jpg"}));
    // Still true after the drain: the new rows are in place, but the grid lacks added.jpg until
    // the clock ends the rebuild.
    EXPECT_TRUE(model->isFilteringInProgress().get());

    // The end of the rebuild starts the pass by itself; nothing calls applyFilters() here.
    clock.advance(FilterState::updatingResetDelaySeconds);
    EXPECT_FALSE(rows.isUpdating());
    EXPECT_EQ(test::names(model->filteredItems().get()),
              (Names{"added.jpg", "portrait.jpg", "square.jpg", "turned.jpg"}));
    EXPECT_FALSE(model->isFilteringInProgress().get());

    // With nothing selected, a pass during a rebuild publishes the items as they are.
    rows.clearAll();
    MainQueue::drain();
    EXPECT_EQ(model->filteredItems()->size(), 7u);
    EXPECT_FALSE(model->isFilteringInProgress().get());
}
