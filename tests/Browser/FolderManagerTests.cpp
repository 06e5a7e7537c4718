// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Browser/Sort/GridSortStore.h"
#include "Browser/Sort/GridSortWarmer.h"
#include "BrowserTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <future>

using namespace vt;
using platform::MainQueue;
using test::names;

namespace {

// Checks how the folder model filters, sorts and publishes its items, without scanning a folder.
// Tests feed it made-up image items, either directly through publishFilteredItems or by setting
// currentItems, and read back filteredItems and the sort generation, which counts sorting passes.
// Short lists are sorted within the call, while longer ones go through the metadata queue and
// arrive when the main queue is drained. Order changes from the sort store and facts from the
// warmer also take effect during a drain, so the tests compare state before and after it.
class FolderManagerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    platform::UserDefaults defaults{"folders.test", dir.path()};
    test::ImageFactsScope facts;
    std::shared_ptr<SelectionManager> selection = SelectionManager::make(defaults);
    GridSortStore sortStore{defaults};
    std::shared_ptr<GridSortWarmer> warmer = GridSortWarmer::make();
    // Members are initialised in declaration order, so the model has to come after the selection,
    // store and warmer it is made from.
    std::shared_ptr<FolderManager> model = FolderManager::make(*selection, sortStore, *warmer);

    // count images named IMG_<n>.jpg, listed from the highest number down.
    static std::vector<BrowserItem> images(int count, const std::string& prefix = "IMG_") {
        std::vector<BrowserItem> items;
        // Counting down gives the exact reverse of ascending name order, so IMG_1 can come first
        // only if the list was really sorted.
        for (int i = count; i >= 1; --i) items.push_back(test::imageItem("/p/" + prefix + std::to_string(i) + ".jpg"));
        return items;
    }
};

}  // namespace

TEST_F(FolderManagerTest, StartsEmptyAndIsTheSelectionsImageSource) {
    EXPECT_TRUE(model->currentItems()->empty());
    EXPECT_TRUE(model->filteredItems()->empty());
    EXPECT_FALSE(model->isScanning().get());
    EXPECT_TRUE(model->currentDirectoryIsAvailable().get());
    EXPECT_EQ(model->scanTally().get(), FolderManager::ScanTally{});
    EXPECT_EQ(model->sortOrderSnapshot(), sortStore.currentOrder());
    // Making the model also registers it with the selection; no separate call is needed.
    EXPECT_EQ(selection->imageSource().get(), model.get());
    EXPECT_EQ(model->metadataQueue()->label(), "com.plumbrook.metadata");
    EXPECT_EQ(model->scanQueue()->label(), "com.plumbrook.scan");
    EXPECT_EQ(MainQueue::drain(), 0u);  // the order current at subscription triggers nothing
    EXPECT_EQ(model->sortGeneration(), 0);
}

TEST_F(FolderManagerTest, UpTo1500ItemsAreSortedAtOnceLongerListsOneTurnLater) {
    model->publishFilteredItems(images(1500));
    ASSERT_EQ(model->filteredItems()->size(), 1500u);
    EXPECT_EQ(names(model->filteredItems().get()).front(), "IMG_1.jpg");
    // Numbers in names compare by value: plain text order would put IMG_10.jpg second.
    EXPECT_EQ(names(model->filteredItems().get())[1], "IMG_2.jpg");

    model->publishFilteredItems(images(1501, "DSC_"));
    EXPECT_EQ(model->filteredItems()->size(), 1500u);  // the previous list until the sort ends
    MainQueue::drain();
    ASSERT_EQ(model->filteredItems()->size(), 1501u);
    EXPECT_EQ(names(model->filteredItems().get()).front(), "DSC_1.jpg");
    // Text order would end with DSC_999.jpg, so this also confirms the numeric comparison for the
    // long path.
    EXPECT_EQ(names(model->filteredItems().get()).back(), "DSC_1501.jpg");
    // One pass for each published list, whether it was sorted at once or later.
    EXPECT_EQ(model->sortGeneration(), 2);
}

TEST_F(FolderManagerTest, ALongSortOvertakenByAShortListIsDropped) {
    model->publishFilteredItems(images(3000));
    // Sorted within the call, so it is already visible while the 3000-item sort is still
    // outstanding.
    model->publishFilteredItems(images(3, "small_"));
    EXPECT_EQ(names(model->filteredItems().get()),
              (std::vector<std::string>{"small_1.jpg", "small_2.jpg", "small_3.jpg"}));
    // Gives the overtaken sort its chance to deliver; the size must still be 3 afterwards.
    MainQueue::drain();
    EXPECT_EQ(model->filteredItems()->size(), 3u);

    // A long sort that ends after the model is gone is dropped too.
    model->publishFilteredItems(images(2000));
    // There is nothing left to assert on after this. The drain only has to finish without the
    // pending sort touching the destroyed model.
    model.reset();
    MainQueue::drain();
}

TEST_F(FolderManagerTest, LongListsQueuedBehindABusyQueuePublishOnlyTheNewestThenTheNextAgain) {
    std::vector<std::size_t> published;
    auto watch = model->filteredItems().subscribe([&](const auto& items) { published.push_back(items.size()); });
    std::promise<void> release;
    // Blocks the metadata queue until the promise is fulfilled. The future is shared because a
    // plain one would make the lambda impossible to copy.
    model->metadataQueue()->async([held = release.get_future().share()] { held.wait(); });
    model->publishFilteredItems(images(2000));
    model->publishFilteredItems(images(2001, "DSC_"));
    model->publishFilteredItems(images(2002, "ABC_"));
    // Has to precede the drain, since the three waiting lists cannot be sorted while the queue is
    // held.
    release.set_value();
    MainQueue::drain();
    // The 2000 and 2001 item lists were replaced while waiting, so subscribers see a single
    // publication and no intermediate one.
    EXPECT_EQ(published, (std::vector<std::size_t>{2002}));
    EXPECT_EQ(names(model->filteredItems().get()).front(), "ABC_1.jpg");

    // A list published once the slot was taken is sorted by a task of its own.
    model->publishFilteredItems(images(1600));
    MainQueue::drain();
    EXPECT_EQ(published, (std::vector<std::size_t>{2002, 1600}));
}

TEST_F(FolderManagerTest, AnOrderChangeReachesTheModelOnALaterTurnAndResorts) {
    model->currentItems().set(images(3));
    // Setting currentItems alone starts no sorting pass; this call produces the filtered list from
    // them.
    model->applyFilters();
    MainQueue::drain();
    EXPECT_EQ(names(model->filteredItems().get()), (std::vector<std::string>{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}));

    sortStore.select(GridSortKey::name);  // name again: descending
    // The store has already changed, but the model keeps its old snapshot until the main queue
    // runs.
    EXPECT_TRUE(model->sortOrderSnapshot().ascending);
    MainQueue::drain();
    EXPECT_FALSE(model->sortOrderSnapshot().ascending);
    EXPECT_EQ(names(model->filteredItems().get()), (std::vector<std::string>{"IMG_3.jpg", "IMG_2.jpg", "IMG_1.jpg"}));
}

TEST_F(FolderManagerTest, ChoosingCaptureDateWarmsTheItemsAndResortsAsDatesArrive) {
    // The dates come out as at(9), at(8) and at(7) for images 1 to 3, so newest first means
    // ascending numbers, while the items are listed 3, 2, 1.
    auto items = images(3);
    // Captured in the reverse order of their names; the reader has read none of them.
    for (int n = 1; n <= 3; ++n) facts->putOnDisk("/p/IMG_" + std::to_string(n) + ".jpg", {test::at(10 - n), {}, {}, 1});
    model->currentItems().set(std::move(items));
    sortStore.select(GridSortKey::captureDate);  // descending: newest first
    MainQueue::drain();
    EXPECT_EQ(facts->reads().size(), 3u);
    EXPECT_EQ(names(model->filteredItems().get()), (std::vector<std::string>{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}));
    EXPECT_EQ(model->sortGeneration(), 2);  // the pass of the change, then the warmer's re-sort
}

TEST_F(FolderManagerTest, AfterAScanTheImagesAreWarmedButOnlyDateKeysResort) {
    for (const GridSortKey key : {GridSortKey::name, GridSortKey::fileSize}) {
        // Selecting the key already in use would flip its direction, so the first round leaves the
        // order alone.
        if (key != sortStore.currentOrder().key) sortStore.select(key);
        MainQueue::drain();
        const auto generation = model->sortGeneration();
        // The key in the prefix gives each round its own paths, so facts read in the first round
        // cannot satisfy the second.
        auto items = images(2, std::string(key.rawValue()) + "_");  // not read yet
        items.push_back(BrowserItem::folder(dir.path()));
        for (const auto& item : items)
            if (item.isImage()) facts->putOnDisk(item.imageFile()->url(), {{}, {}, {}, 5});
        model->warmSortFacts(items);
        MainQueue::drain();
        // Name order does not depend on the facts being read, so the generation stays put. With
        // fileSize the arriving facts can change the order, and one more pass runs.
        EXPECT_EQ(model->sortGeneration(), generation + (key == GridSortKey::name ? 0 : 1)) << key.rawValue();
    }
    const auto before = warmer->currentGeneration();
    model->warmSortFacts({BrowserItem::folder(dir.path())});  // no image: the warmer is not called
    EXPECT_EQ(warmer->currentGeneration(), before);
}

TEST_F(FolderManagerTest, CatalogueRowsApplyTheFiltersAndPublishedChangesAreSignalled) {
    int changes = 0;
    auto counting = model->objectWillChange().subscribe([&] { ++changes; });
    model->currentItems().set(images(2));
    EXPECT_EQ(changes, 1);
    // Only the catalogue rows change here, and the filtered list was still empty, so the two items
    // seen below come from the pass this triggers.
    model->catalogTypes().set({FileTypeFilter{UUID::random(), "JPEG image", 2, false, std::nullopt}});
    MainQueue::drain();
    EXPECT_EQ(model->filteredItems()->size(), 2u);  // the pass ran on the current items
    EXPECT_EQ(model->sortGeneration(), 1);
}
