// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Filters/FilterState.h"
#include "FilterTestSupport.h"
#include "FolderModelFixture.h"
#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

using namespace vt;
using platform::MainQueue;

namespace {

// Checks the fill that reads sidecar metadata for listed images and hands it to the model in timed
// batches. The fixture swaps the sidecar service for a table of ratings and runs on a manual
// clock, so where a batch ends depends on how far a test advances the clock during a read, not on
// the speed of the machine. Results are read back from the model's current items and its rating
// filter rows. A test installs its reader before it opens a folder or starts a fill.
class XMPFillTest : public test::FolderModelTest {
protected:
    test::ManualClockScope clock;

    // Serves these ratings by file name from the fill queue, running `onRead` first.
    void serveRatings(std::map<std::string, std::int64_t> ratings,
                      std::function<void(const URL&)> onRead = nullptr) {
        // A name missing from the table yields an empty optional, which is how a test lists an
        // image without metadata. The hook runs before the lookup, so it can move the clock or
        // block while the read is still in progress.
        model->services().sidecarMetadata = [ratings = std::move(ratings), onRead](const URL& url) {
            if (onRead) onRead(url);
            const auto found = ratings.find(url.filename().string());
            if (found == ratings.end()) return std::optional<XMPMetadata>();
            return std::optional<XMPMetadata>(test::xmp(found->second));
        };
    }
    // Empty for a name that is not listed, for an image without metadata and for metadata without
    // a rating alike, so an empty result does not tell these apart.
    std::optional<std::int64_t> ratingOf(const std::string& name) {
        for (const auto& item : model->currentItems().get())
            if (const ImageFile* image = item.imageFile(); image && image->url().filename() == name)
                return image->xmpMetadata && image->xmpMetadata->basic ? image->xmpMetadata->basic->rating
                                                                        : std::nullopt;
        return std::nullopt;
    }
};

}  // namespace

TEST_F(XMPFillTest, MetadataArrivesInHalfSecondBatchesAndTheFinalOneRebuildsTheRows) {
    const auto folder = makeFolder("Shoot", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "sub/"});
    // Each read takes 0.2 s, so a batch leaves after every third image.
    serveRatings({{"a.jpg", 5}, {"b.jpg", 4}, {"c.jpg", 4}, {"d.jpg", 1}, {"f.jpg", 1}, {"g.jpg", 0}},
                 [this](const URL&) { clock.clock().advance(platform::Duration(0.2)); });
    int publications = 0;
    // Subscribed before the folder is opened, so that the listing's own publication is counted
    // too.
    auto counting = model->currentItems().subscribe([&](const auto&) { ++publications; });
    open(folder);

    // The clock stands at 0.4 s after two reads, short of the half second, and at 0.6 s after
    // three. Seven images therefore make two full batches and leave one read for the final
    // delivery.
    EXPECT_EQ(publications, 1 + 3);  // the listing, two batches of three and the final one
    EXPECT_EQ(ratingOf("a.jpg"), 5);
    EXPECT_EQ(ratingOf("g.jpg"), 0);
    EXPECT_FALSE(ratingOf("e.jpg"));
    std::vector<std::pair<std::int64_t, std::int64_t>> rows;
    for (const auto& row : model->filterState().ratingFilters().get()) rows.emplace_back(row.rating, row.count);
    // Highest rating first. A rating of 0 has its own row, while e.jpg, which has no metadata,
    // adds to none.
    EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 1}, {4, 2}, {1, 2}, {0, 1}}));
    // Only the metadata changes: the listing's sidecar test ("a" only) stands.
    for (const auto& image : model->allImages().get()) {
        EXPECT_EQ(image.hasXMPSidecar, image.url().stem() == "a") << image.url();
        EXPECT_EQ(image.xmpMetadata.has_value(), image.url().stem() != "e") << image.url();
    }

    // Images that all have metadata start no fill: nothing is read and the rows stay.
    std::vector<BrowserItem> withMetadata;
    // Leaves out e.jpg, which still lacks metadata. Folders are tested first because they have no
    // image file to look into.
    for (const auto& item : model->currentItems().get())
        if (item.isFolder() || item.imageFile()->xmpMetadata) withMetadata.push_back(item);
    const auto generation = model->filterState().rebuildGeneration();
    model->startXMPFill(withMetadata, folder);
    // Runs whatever a fill would have posted, so an unchanged generation means that no rebuild
    // happened, not that one is still waiting.
    MainQueue::drain();
    EXPECT_EQ(model->filterState().rebuildGeneration(), generation);
}

TEST_F(XMPFillTest, AStaleFillDeliversNothingNotEvenBatchesAlreadyOnTheirWay) {
    const auto folder = dir / "Shoot";
    std::promise<void> reachedSecond, gate;
    // Shared because the reader is stored as a std::function, which must be copyable, and a plain
    // future is not.
    auto opened = gate.get_future().share();
    serveRatings({{"first.jpg", 5}, {"second.jpg", 4}, {"other.jpg", 3}}, [&, opened](const URL& url) {
        if (url.filename() == "first.jpg") clock.clock().advance(platform::Duration(0.6));  // the batch leaves after it
        if (url.filename() == "second.jpg") {
            // A promise can be set only once, so second.jpg may be read only once; the newer fill
            // does not list it.
            reachedSecond.set_value();
            opened.wait();
        }
    });
    const std::vector<BrowserItem> older = {test::imageItem(folder / "first.jpg"), test::imageItem(folder / "second.jpg")};
    const std::vector<BrowserItem> newer = {test::imageItem(folder / "other.jpg")};
    std::vector<BrowserItem> all = older;
    all.push_back(newer.front());
    // The items are set directly instead of opening the folder. All three are listed, so a rating
    // delivered by the older fill would be visible below.
    model->currentItems().set(all);

    model->startXMPFill(older, folder);
    reachedSecond.get_future().wait();  // first.jpg's batch is queued on the main queue
    // Started while the older fill is held in its second read, so that fill is already stale when
    // the gate lets it go on.
    model->startXMPFill(newer, folder);
    gate.set_value();
    MainQueue::drain();

    EXPECT_FALSE(ratingOf("first.jpg"));
    EXPECT_FALSE(ratingOf("second.jpg"));
    EXPECT_EQ(ratingOf("other.jpg"), 3);
    // The single row is other.jpg's rating of 3; deliveries from the older fill would have added
    // rows for 5 and 4.
    ASSERT_EQ(model->filterState().ratingFilters()->size(), 1u);  // rebuilt once, by the newer fill
    EXPECT_EQ(model->filterState().rebuildGeneration(), 1);
}

TEST_F(XMPFillTest, OneFillReadsEveryImageThroughOneReader) {
    const auto folder = makeFolder("Twins", {"a.jpg", "b.jpg", "c.jpg"});
    int readers = 0, reads = 0;
    // The factory and the reader it returns are counted apart: one reader per image would give 3
    // and 3, one for the whole fill gives 1 and 3.
    model->services().makeSidecarFillReader = [&] {
        ++readers;
        return [&reads](const URL&) {
            ++reads;
            return std::optional<XMPMetadata>(test::xmp(2));
        };
    };
    open(folder);
    EXPECT_EQ(readers, 1);
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(ratingOf("c.jpg"), 2);
}
