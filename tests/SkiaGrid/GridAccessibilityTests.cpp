// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridTestSupport.h"
#include "SkiaGrid/View/GridAccessibility.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Checks the texts, the selected state and the item range that the grid offers to assistive
// technology. The text functions take an item pointer and accept null: the label is then an empty
// string, and the value has no content. Selection is asked of a GridSelection together with an
// item, while the visible range is read from a GridViewCore that has been given a frame size,
// items and a thumbnail size.
TEST(GridAccessibilityTexts, LabelsAndValuesSayWhatTheCellShows) {
    struct Case {
        const char* what;
        PBGridItem item;
        const char* label;
        std::optional<std::string> value;
    };
    auto folder = [](std::int64_t count, bool shared) {
        PBGridItem item;
        item.name = "Trip";
        item.isFolder = true;
        item.subCount = count;
        item.isSharedFolder = shared;
        return item;
    };
    auto file = [](std::string type, std::int64_t rating) {
        PBGridItem item;
        item.name = "IMG_1.CR3";
        item.fileType = std::move(type);
        item.rating = rating;
        return item;
    };
    PBGridItem everything = file("CR3", 5);
    everything.hasEdits = everything.isAlias = everything.isHDR = true;
    everything.isWebPublished = everything.isOriginalMissing = true;
    // With no name, type, rating or badge, the label is an empty string but the value is nullopt,
    // so "nothing to say" differs from an empty value.
    PBGridItem nameless = file("", 0);
    nameless.name.clear();

    const Case cases[] = {
        {"unknown count, not shared", folder(-1, false), "Folder Trip", std::nullopt},
        {"shared with a count", folder(12, true), "Folder Trip", "12 items, shared"},
        {"empty folder", folder(0, false), "Folder Trip", "0 items"},
        {"one star has no singular", file("JPG", 1), "IMG_1.CR3", "JPG, 1 stars"},
        {"type alone", file("JPG", 0), "IMG_1.CR3", "JPG"},
        {"every badge, in order", everything, "IMG_1.CR3",
         "CR3, 5 stars, edited, alias, HDR, published online, original not on this device"},
        {"nothing to say", nameless, "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(axLabelForItem(&c.item), c.label) << c.what;
        EXPECT_EQ(axValueForItem(&c.item), c.value) << c.what;
    }
    EXPECT_EQ(axLabelForItem(nullptr), "");
    EXPECT_FALSE(axValueForItem(nullptr));
}

TEST(GridAccessibilityTexts, SelectionMeansTheMultiSelectionWhenThereIsOne) {
    PBGridItem a, b;
    a.itemID = "a";
    b.itemID = "b";
    GridSelection selection;
    selection.setPrimary("a");
    EXPECT_TRUE(axIsSelected(selection, &a));
    EXPECT_FALSE(axIsSelected(selection, &b));
    // The primary stays "a" here. Once the multi-selection has content it alone decides, so "a"
    // stops counting as selected.
    selection.multi() = {"b"};
    EXPECT_FALSE(axIsSelected(selection, &a)) << "a primary outside the multi-selection";
    EXPECT_TRUE(axIsSelected(selection, &b));
    EXPECT_FALSE(axIsSelected(selection, nullptr));
}

TEST(GridAccessibilityRange, CoversTheDrawnRows) {
    test::ManualClockScope clock;
    auto grid = GridViewCore::create(test::ampleOptions());
    EXPECT_EQ(axVisibleRange(*grid), IndexRange{}) << "no items";
    grid->setFrameSize(1000, 400, false);
    grid->setItems(test::gridItems(100));
    grid->setThumbnailSize(200);  // four columns, rows 212 apart
    // The end index is exclusive: three rows of four items give {0, 12}.
    EXPECT_EQ(axVisibleRange(*grid), (IndexRange{0, 12})) << "rows 0 and 1 in view, one more below";
    grid->setScrollOffset(1272);  // six rows down
    // Items 16 to 35 are rows 4 to 8, five rows of four.
    EXPECT_EQ(axVisibleRange(*grid), (IndexRange{16, 36})) << "a row above and two below";
}

}  // namespace
}  // namespace vt
