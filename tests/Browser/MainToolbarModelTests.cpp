// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/MainToolbarModel.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace main_toolbar;

TEST(MainToolbarModelTest, TheBarDropsElementsAsItNarrows) {
    struct Case {
        double width;
        // Compared as a whole, so each row fixes all five flags and not only the one that changes
        // at its width.
        Layout expected;  // label, slider, counter, skipped, compact
    };
    // The pairs 599/600, 699/700 and 819/820 pin the limits from both sides: a limit belongs to
    // the wider layout. At 600 the bar stops being compact, at 700 the label appears, and at 820
    // the slider.
    const Case cases[] = {
        {460, {false, false, false, false, true}},   {470, {false, false, true, false, true}},
        {599, {false, false, true, false, true}},    {600, {false, false, true, false, false}},
        {699, {false, false, true, false, false}},   {700, {true, false, true, false, false}},
        {819, {true, false, true, false, false}},    {820, {true, true, true, false, false}},
        {900, {true, true, true, true, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(Layout::forWidth(c.width), c.expected) << c.width;
}

TEST(MainToolbarModelTest, TheCounterShowsFilteredImagesAndWhatTheScanSkipped) {
    std::vector<BrowserItem> filtered;
    for (int i = 0; i < 30; ++i)
        filtered.push_back(BrowserItem::image(ImageFile("/p/" + std::to_string(i) + ".jpg", Date{})));
    filtered.push_back(BrowserItem::folder("/p/Sub"));  // folders are not counted
    // In order: images, folders, sidecars and other files, as the help text below spells them out.
    FolderManager::ScanTally tally{120, 2, 5, 3};

    // One below 900, where the skipped text appears, so it is absent although 3 files were
    // skipped. The help text names them at any width.
    ImageCounter counter = imageCounter(filtered, 120, tally, 899);
    EXPECT_EQ(counter.text, "30 / 120 images");
    EXPECT_TRUE(counter.isFiltered);
    EXPECT_EQ(counter.skippedText, std::nullopt);
    EXPECT_EQ(counter.helpText,
              "120 images shown · 2 folders (not counted) · 5 XMP/ACR sidecars · 3 files that are not images\n"
              "The sidebar counts PHOTOS instead — page documents (PDF, SVG, AI, EPS) excluded, subfolders "
              "included — so its number is a different number on purpose.");

    // With 30 of 30 shown, the total is dropped. Only the 3 other files count as skipped, not the
    // 5 sidecars or 2 folders.
    counter = imageCounter(filtered, 30, tally, 900);
    EXPECT_EQ(counter.text, "30 images");
    EXPECT_FALSE(counter.isFiltered);
    EXPECT_EQ(counter.skippedText, "· 3 skipped");
    // Wide enough, but with nothing skipped there is no text.
    EXPECT_EQ(imageCounter(filtered, 30, {30, 0, 0, 0}, 1200).skippedText, std::nullopt);
    EXPECT_EQ(imageCounterHelpText(1234, 0, 0, 0).substr(0, 17), "1234 images shown") << "no grouping";
}

TEST(MainToolbarModelTest, SliderStepsAndHelpTexts) {
    EXPECT_EQ(snappedThumbnailSize(333), 330);
    // Values outside the range end at its limits, 50 and 1020.
    EXPECT_EQ(snappedThumbnailSize(20), 50);
    EXPECT_EQ(snappedThumbnailSize(5000), 1020);
    // The fraction is cut off, not rounded: 330.9 reads 330.
    EXPECT_EQ(thumbnailSizeHelpText(330.9, "Ctrl++ / Ctrl+-"), "Thumbnail size: 330px (Ctrl++ / Ctrl+-)");
    EXPECT_EQ(subfolderToggleHelpText(true), "Show Subfolders: showing images from subfolders");
    EXPECT_EQ(subfolderToggleHelpText(false), "Show Subfolders: showing only current folder");
    // The titles are C strings, so EXPECT_EQ would compare addresses instead of text.
    EXPECT_STREQ(logButtonTitle(true), "Hide Log");
    EXPECT_STREQ(logButtonTitle(false), "Show Log");
}

}  // namespace
}  // namespace vt
