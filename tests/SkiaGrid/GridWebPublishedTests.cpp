// SPDX-License-Identifier: GPL-3.0-or-later
// The globe mark and the web link items of the grid, fed by the published-gallery list.
#include "GridTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "SkiaGrid/Host/GridWebPublishedPhotos.h"
#include "SkiaGrid/Host/SkiaGridCoordinator.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

// Builds a public web gallery. Asset identifiers and names are parallel lists, where the same
// index means the same photo. Identifiers passed without names are dropped, and an entry made from
// paths alone can be matched by path only.
PublishedGalleryEntry webGallery(std::string id, std::vector<std::string> paths, std::vector<std::string> assetIDs = {},
                                 std::vector<std::string> names = {}) {
    PublishedGalleryEntry entry;
    entry.id = std::move(id);
    entry.kind = PublishedGalleryKind::publicWeb;
    entry.link = "https://example.net/gallery/?g=" + entry.id;
    // Counted before the lists are moved into the entry below; afterwards their sizes would no
    // longer be reliable. The larger of the two is used because a caller may leave out the names.
    entry.photoCount = std::int64_t(std::max(paths.size(), names.size()));
    entry.sourcePaths = std::move(paths);
    if (!names.empty()) {
        entry.sourceAssetIDs = std::move(assetIDs);
        entry.sourceNames = std::move(names);
    }
    return entry;
}

// Joins a real gallery store to a real coordinator and view. The services around them are small
// lambdas that record calls, so no photo file has to exist. Tests change the store or the asset
// identifiers, then compare the cells' marks with the context menu.
class GridWebPublishedTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override { coordinator->dismantle(); }

    // A new grid over the same gallery list.
    void start() {
        // SetUp has already made a grid when a test calls this itself. The old coordinator is
        // dismantled first, so that two of them are not attached to the same store and
        // notification center.
        if (coordinator) coordinator->dismantle();
        view = GridViewCore::create(test::ampleOptions());
        SkiaGridHostServices services;
        services.notificationCenter = &center;
        services.isOffline = [](const fs::path&) { return false; };
        services.readSidecar = [](const fs::path&) { return std::optional<XMPMetadata>(); };
        services.readLabel = [](const fs::path&) { return std::optional<std::string>(); };
        // Looks up by file name only and reports a name not in the map as a photo without an
        // identifier. The lookups run off the main thread, so the map and the counter are touched
        // under the lock.
        services.assetID = [this](const fs::path& image) -> std::optional<UUID> {
            std::lock_guard guard(lock);
            ++assetLookups;
            const auto found = assetIDs.find(image.filename().string());
            return found == assetIDs.end() ? std::nullopt : std::optional<UUID>(found->second);
        };
        services.refreshCurrentDirectory = [this] { ++refreshes; };
        services.selectFolder = [](const std::optional<fs::path>&) {};
        services.selectImage = [](const std::optional<fs::path>&) {};
        services.actionTargetURLs = [] { return std::vector<fs::path>(); };
        services.commands.beep = [this] { ++beeps; };
        services.commands.openPhotoWebPage = [this](const fs::path& url) { opened.push_back(url); };
        services.commands.copyPhotoWebLink = [this](const fs::path& url) { copied.push_back(url); };
        // Connects the services to the store before make() receives them, so the coordinator
        // starts with the gallery lookup in place.
        connectWebPublishedPhotos(services, store);
        coordinator = SkiaGridCoordinator::make(representable(), services);
        view->setBackingScale(2);
        view->setFrameSize(1000, 400, false);
        coordinator->attachView(view);
    }

    // Describes the same three photos on each call, so a repeated update changes no item and what
    // differs afterwards comes from the store or the lookups. The scroll and size bindings write
    // back to the fixture's fields.
    SkiaGridRepresentable representable() {
        SkiaGridRepresentable r;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            r.items.push_back(BrowserItem::image(ImageFile(fs::path("/photos") / name, Date{})));
        r.scrollOffset = {[this] { return scroll; }, [this](double v) { scroll = v; }};
        r.thumbnailSize = {[this] { return thumb; }, [this](double v) { thumb = v; }};
        r.disableAutoScroll = {[] { return false; }, {}};
        return r;
    }
    // The asset identifier lookups run in one batch after a short delay, off the main thread.
    void settle() {
        // The three steps depend on their order: the clock passes the delay and starts the batch,
        // the sync waits until the lookups on the queue have run, and the drain applies their
        // results on the main thread. Checking earlier would still see the old marks.
        clock.advance(0.3);
        SkiaGridCoordinator::assetIDQueue()->sync([] {});
        MainQueue::drain();
    }
    // Gives null for a name the grid does not show. published() uses the result unchecked, so the
    // names it asks for have to be in representable().
    GridItemRef item(const std::string& name) const {
        for (const auto& cell : view->items())
            if (cell->url().filename() == name) return cell;
        return nullptr;
    }
    // The two link items have to appear or be absent together; a menu with just one of them fails
    // here whichever test is running.
    bool offersLinks(const std::string& name) {
        const GridMenu menu = coordinator->buildContextMenu(item(name));
        const bool open = menu.item("Open Web Page") != nullptr;
        EXPECT_EQ(open, menu.item("Copy Web Link") != nullptr) << name;
        return open;
    }
    // The result follows the order a, b, c and not the order of publishing, so expected lists have
    // to be written that way. A menu is built for each photo, which checks the mark and the menu
    // together.
    std::vector<std::string> published() {
        std::vector<std::string> names;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            const bool marked = item(name)->isWebPublished;
            EXPECT_EQ(marked, offersLinks(name)) << name << ": the mark and the link items agree";
            if (marked) names.push_back(name);
        }
        return names;
    }

    // Declared first, so that manual time is in force before the other members are made and until
    // they are gone.
    test::ManualClockScope clock;
    platform::NotificationCenter center;
    PublishedGalleryStore store{std::nullopt};
    std::shared_ptr<GridViewCore> view;
    std::shared_ptr<SkiaGridCoordinator> coordinator;
    double scroll = 0, thumb = 200;
    // Guards assetIDs and assetLookups, which the lookup service uses on its own queue. Tests take
    // it when they change the map after a grid has begun its lookups.
    std::mutex lock;
    std::map<std::string, UUID> assetIDs;
    int assetLookups = 0, refreshes = 0, beeps = 0;
    std::vector<fs::path> opened, copied;
};

// Publishing, a change that leaves the photos alone, and the withdrawal: the cells shown
// take the mark in place and the menu follows, without a new item list.
TEST_F(GridWebPublishedTest, TheGalleryListDrivesTheMarkAndTheLinkItems) {
    coordinator->update(representable());
    settle();
    EXPECT_TRUE(published().empty());
    EXPECT_EQ(assetLookups, 0) << "nothing published: no lookups";

    store.upsert(webGallery("G1", {"/photos/b.jpg"}));
    // Read without settle(): a match by path needs no identifier, so the mark is there as soon as
    // upsert returns.
    EXPECT_EQ(published(), std::vector<std::string>{"b.jpg"});
    EXPECT_EQ(refreshes, 1);

    const GridMenu menu = coordinator->buildContextMenu(item("b.jpg"));
    menu.item("Open Web Page")->perform();
    menu.item("Copy Web Link")->perform();
    EXPECT_EQ(opened, std::vector<fs::path>{"/photos/b.jpg"});
    EXPECT_EQ(copied, std::vector<fs::path>{"/photos/b.jpg"});
    EXPECT_EQ(beeps, 0);

    // A share holding a is no web page; the list changed, the web photos did not.
    PublishedGalleryEntry share = webGallery("S1", {"/photos/a.jpg"});
    // The helper builds public web galleries only, so the kind is changed afterwards.
    share.kind = PublishedGalleryKind::iCloudShare;
    store.upsert(share);
    EXPECT_EQ(published(), std::vector<std::string>{"b.jpg"});
    EXPECT_EQ(refreshes, 1);

    store.remove("G1", PublishedGalleryStore::RemovalReason::unpublishedByToggle);
    EXPECT_TRUE(published().empty());
    EXPECT_EQ(refreshes, 2);

    // Galleries from another machine arrive through merge.
    store.merge({webGallery("G2", {"/photos/c.jpg"})});
    EXPECT_EQ(published(), std::vector<std::string>{"c.jpg"});
}

// A photo with an asset identifier is that identifier: another photo of the same file name,
// published without one, is not it. A path always matches.
TEST_F(GridWebPublishedTest, APhotoWithAnAssetIDIsNeverMatchedByItsNameAlone) {
    const UUID listed = UUID::random(), other = UUID::random();
    struct Case {
        const char* what;
        std::optional<UUID> photoID;  // a.jpg's own asset identifier
        PublishedGalleryEntry gallery;
        bool published;
    };
    // In the rows listing /elsewhere, the path cannot match /photos/a.jpg, which leaves identifier
    // and name to decide. The second row lists the name x.jpg, so its match can come from the
    // identifier alone. The third and fourth rows have the same gallery and differ in whether the
    // photo has an identifier, which turns the match by name off.
    const Case cases[] = {
        {"listed by path", other, webGallery("P", {"/photos/a.jpg"}), true},
        {"listed by its asset ID", listed, webGallery("I", {"/elsewhere/x.jpg"}, {listed.string()}, {"x.jpg"}), true},
        {"same name published without an ID, photo without one", std::nullopt,
         webGallery("N", {"/elsewhere/a.jpg"}, {""}, {"a.jpg"}), true},
        {"same name published without an ID, photo with one", other,
         webGallery("N", {"/elsewhere/a.jpg"}, {""}, {"a.jpg"}), false},
        {"same name published with another ID", other,
         webGallery("O", {"/elsewhere/a.jpg"}, {listed.string()}, {"a.jpg"}), false},
        {"another ID, photo without one", std::nullopt,
         webGallery("O", {"/elsewhere/a.jpg"}, {listed.string()}, {"a.jpg"}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        assetIDs.clear();
        if (c.photoID) assetIDs["a.jpg"] = *c.photoID;
        // Walks a copy, because each removal changes the list the store holds.
        for (const auto& entry : std::vector<PublishedGalleryEntry>(store.entries.get()))
            store.remove(entry.id, PublishedGalleryStore::RemovalReason::forgottenLocally);
        // A fresh grid for each case, so that an identifier remembered for a.jpg in the previous
        // case does not decide this one.
        start();
        store.upsert(c.gallery);
        coordinator->update(representable());
        // Needed before the checks: for the cases that rest on an identifier, the mark is not
        // settled until the lookup has answered.
        settle();
        EXPECT_EQ(item("a.jpg")->isWebPublished, c.published);
        EXPECT_EQ(offersLinks("a.jpg"), c.published);
        // None of the cases lists b.jpg, so a mark here would mean that a match had spread to
        // another photo.
        EXPECT_FALSE(item("b.jpg")->isWebPublished);
    }
}

// Enrolling a photo stamps an identifier into its sidecar; the "none" remembered before must
// not keep it matched by name alone.
TEST_F(GridWebPublishedTest, APhotoThatGainsAnAssetIDIsLookedUpAgain) {
    const UUID id = UUID::random();
    store.upsert(webGallery("O", {"/elsewhere/a.jpg"}, {id.string()}, {"a.jpg"}));
    coordinator->update(representable());
    settle();
    // The name agrees, but the gallery lists it with an identifier and the photo has none yet.
    EXPECT_FALSE(item("a.jpg")->isWebPublished);

    {
        std::lock_guard guard(lock);
        assetIDs["a.jpg"] = id;
    }
    // Publishing an unrelated photo is what prompts the new lookup: less than a minute passes on
    // the clock, so the age of the old answer plays no part. a.jpg then matches by identifier,
    // although its listed path is a different one.
    store.upsert(webGallery("P", {"/photos/b.jpg"}));
    settle();
    EXPECT_EQ(published(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(GridWebPublishedTest, ARememberedLackOfAnAssetIDIsAskedAgainAfterAMinute) {
    const UUID id = UUID::random();
    store.upsert(webGallery("O", {"/elsewhere/a.jpg"}, {id.string()}, {"a.jpg"}));
    coordinator->update(representable());
    settle();
    {
        std::lock_guard guard(lock);
        assetIDs["a.jpg"] = id;
    }
    // The cells are made again (here after a rotation, as after reopening the folder).
    const auto remake = [&] {
        center.post("ImageRotationChanged", nullptr, {{"imageURL", Value(fs::path("/photos/a.jpg"))}});
        coordinator->update(representable());
        settle();
    };
    // Taken after the first settle(), so it already includes the lookup that found no identifier.
    const int lookups = assetLookups;
    remake();
    EXPECT_EQ(assetLookups, lookups) << "a fresh answer is kept";
    // Takes the remembered answer past a minute. The store is not touched in between, so its age
    // alone leads to the new lookup.
    clock.advance(61);
    remake();
    EXPECT_EQ(published(), (std::vector<std::string>{"a.jpg"}));
}

}  // namespace
}  // namespace vt
