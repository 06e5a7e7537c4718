// SPDX-License-Identifier: GPL-3.0-or-later
// The browser over the program's own image facts: the EXIF reader's records of real camera
// files, as the sort menu, the filter rows and the full-screen view meet them.
#include "Browser/Filters/FilterState.h"
#include "Browser/Neighbours/ImageReaderFacts.h"
#include "FilterTestSupport.h"
#include "FolderModelFixture.h"
#include "Metadata/Exif/ImageMetadataReader.h"

#include <algorithm>

using namespace vt;
using platform::MainQueue;
using test::names;
namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

class ImageReaderFactsTest : public test::FolderModelTest {
protected:
    // A reader of its own, so that what other tests read is not in its memory.
    ImageMetadataReader reader;

    ImageReaderFactsTest() { ImageFactsSource::install(std::make_shared<ImageReaderFacts>(reader)); }

    // Four camera JPEGs whose names, capture dates and sizes give three different orders.
    URL shoot() {
        const URL folder = dir / "Shoot";
        for (const char* name : {"canon", "casio", "pana", "sigma"})
            test::copyFixture(std::string("piexif-1.1.3/r_") + name + ".jpg", folder / (std::string(name) + ".jpg"));
        return folder;
    }
};

}  // namespace

TEST_F(ImageReaderFactsTest, SortingByCaptureDateAndFileSizeOrdersARealFolder) {
    open(shoot());
    ASSERT_EQ(names(model->filteredItems().get()), (Names{"canon.jpg", "casio.jpg", "pana.jpg", "sigma.jpg"}));

    const struct {
        GridSortKey key;
        Names newestOrLargestFirst;
    } cases[] = {
        // 2014-03-24, 2013-12-17, 2012-12-28, 2007-09-15
        {GridSortKey::captureDate, {"casio.jpg", "canon.jpg", "sigma.jpg", "pana.jpg"}},
        // 29895, 21851, 21703, 9838 bytes
        {GridSortKey::fileSize, {"pana.jpg", "casio.jpg", "canon.jpg", "sigma.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.rawValue());
        sortStore.select(c.key);
        MainQueue::drain();
        ASSERT_FALSE(model->sortOrderSnapshot().ascending);
        EXPECT_EQ(names(model->filteredItems().get()), c.newestOrLargestFirst);

        sortStore.select(c.key);  // the same key again turns the order round
        MainQueue::drain();
        Names oldestFirst = c.newestOrLargestFirst;
        std::reverse(oldestFirst.begin(), oldestFirst.end());
        EXPECT_EQ(names(model->filteredItems().get()), oldestFirst);
    }
    // Each file was read once, and its record is kept for the next sort.
    EXPECT_EQ(reader.cachedCount(), 4u);
}

TEST_F(ImageReaderFactsTest, TheFilterRowsListTheFilesOwnFacts) {
    const URL folder = shoot();
    test::copyFixture("gdk-pixbuf-2.42.10/bug725582-testrotate.jpg", folder / "turned.jpg");
    test::writeFile(folder / "broken.jpg", "not an image");
    FolderManager::ScanTally tally;
    auto listing = FolderManager::listDirectory(folder, tally, [](const URL&) { return false; });
    ASSERT_TRUE(listing.ok());
    ASSERT_EQ(listing->size(), 6u);

    test::ManualClockScope clock;  // the end of a rebuild is delayed work
    auto state = FilterState::make(defaults);
    state->updateOptions(*listing, false);
    MainQueue::drain();

    const auto rows = [](const auto& list) {
        Names out;
        for (const auto& row : list.get()) out.push_back(row.name + " " + std::to_string(row.count));
        return out;
    };
    // Stored 640 × 428 and turned upright by its orientation tag: a portrait.
    EXPECT_EQ(rows(state->orientationFilters()), (Names{"Portrait 1", "Square 4"}));
    // 428:640 is no common ratio, and its terms do not reduce below 100.
    EXPECT_EQ(rows(state->aspectRatioFilters()), (Names{"1:1 4", "2:3 1"}));
    EXPECT_EQ(rows(state->colorModeFilters()), (Names{"RGB 5"}));
    EXPECT_EQ(rows(state->colorProfileFilters()), (Names{"sRGB 5"}));
    for (const auto* dates : {&state->dateCreatedFilters(), &state->dateModifiedFilters()}) {
        std::int64_t counted = 0;
        for (const auto& row : dates->get()) counted += row.count;
        EXPECT_EQ(counted, 5) << "every readable image has its file dates";
    }
}

TEST_F(ImageReaderFactsTest, TheFullScreenViewLearnsTheStoredPixelSize) {
    const URL turned = test::copyFixture("gdk-pixbuf-2.42.10/bug725582-testrotate.jpg", dir / "turned.jpg");
    test::writeFile(dir / "broken.jpg", "not an image");

    // Not oriented: the size as stored.
    EXPECT_EQ(ImageFile(turned, test::at(0)).pixelSize(), (PixelSize{640, 428}));
    EXPECT_FALSE(ImageFile(dir / "broken.jpg", test::at(0)).pixelSize());
    EXPECT_FALSE(ImageFile(dir / "gone.jpg", test::at(0)).pixelSize());
}
