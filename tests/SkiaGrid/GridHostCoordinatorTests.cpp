// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Presets/Aliases/AliasCopies.h"
#include "Publish/WebPublishActivity.h"
#include "SkiaGrid/Host/GridBadgeValues.h"
#include "SkiaGrid/Host/SkiaGridCoordinator.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;
using vt::Value;

// A coordinator over a 1000 × 400 grid, with every outward call recorded and the
// browser window's bound values kept here.
class GridHostTest : public ::testing::Test {
protected:
    // The view gets its scale and size before it is attached, and the coordinator starts from an
    // empty list, so the tests decide what the first real update holds. The callbacks read the
    // fixture's fields when they are called, which lets a test change `targets`, `keyWindow` or
    // `published` after this has run.
    void SetUp() override {
        SkiaGridHostServices services;
        services.notificationCenter = &center;
        services.isOffline = [](const fs::path&) { return false; };
        // Called from background threads as well as, possibly, the main one, so the lock covers
        // the map and both counters. The two counters let a test tell where a read took place; a
        // path without an entry answers as an image without a sidecar.
        services.readSidecar = [this](const fs::path& image) -> std::optional<XMPMetadata> {
            std::lock_guard guard(lock);
            backgroundReads += MainQueue::isMainThread() ? 0 : 1;
            mainThreadReads += MainQueue::isMainThread() ? 1 : 0;
            const auto found = sidecars.find(image.string());
            return found == sidecars.end() ? std::nullopt : std::optional<XMPMetadata>(found->second);
        };
        // Counts every call, including those that find nothing, so a repeated lookup of an image
        // without an identifier shows up too. a0.jpg is the one image that has an identifier.
        services.assetID = [this](const fs::path& image) -> std::optional<UUID> {
            std::lock_guard guard(lock);
            ++assetLookups;
            if (image.filename() == "a0.jpg") return publishedID;
            return std::nullopt;
        };
        services.refreshCurrentDirectory = [this] { ++refreshes; };
        services.selectFolder = [this](const std::optional<fs::path>& url) { selectedFolders.push_back(url); };
        services.selectImage = [this](const std::optional<fs::path>& url) { selectedImages.push_back(url); };
        services.actionTargetURLs = [this] { return targets; };
        services.applyColorLabel = [this](const std::optional<std::string>& name, const std::vector<fs::path>& urls) {
            labelCommands.emplace_back(name, urls.size());
        };
        services.rotate = [this](const std::vector<fs::path>&, bool clockwise) { rotations.push_back(clockwise); };
        services.isKeyWindow = [this] { return keyWindow; };
        services.resetXMPMetadata = [this] { ++resets; };
        services.duplicateSelectedImages = [this] { ++duplicates; };
        services.webPublishedPhotos = [this] { return published; };
        // Must come before make(), so that what a derived fixture adds is in place when the
        // coordinator is built. It is called from SetUp and not from a constructor, so the
        // override is the one that runs.
        extraServices(services);
        coordinator = SkiaGridCoordinator::make(representable({}), services);
        view->setBackingScale(2);
        view->setFrameSize(1000, 400, false);
        coordinator->attachView(view);
    }
    virtual void extraServices(SkiaGridHostServices&) {}

    // Builds a new host state from the fixture's current fields. A test changes a field such as
    // `selectedImage` and then calls show(); the change has no way to the coordinator before that.
    // The bindings go both ways: a write by the coordinator lands in `boundScroll` or
    // `boundThumb`, where the test can compare it.
    SkiaGridRepresentable representable(std::vector<BrowserItem> items) {
        SkiaGridRepresentable r;
        r.items = std::move(items);
        r.scrollOffset = {[this] { return boundScroll; }, [this](double v) { boundScroll = v; }};
        r.thumbnailSize = {[this] { return boundThumb; }, [this](double v) { boundThumb = v; }};
        // The empty second half means there is no setter: the grid can read this flag but has
        // nothing to write it with.
        r.disableAutoScroll = {[this] { return noAutoScroll; }, {}};
        r.folderToSelect = folderToSelect;
        r.selectedImageURL = selectedImage;
        r.selectedFolderURL = selectedFolder;
        return r;
    }
    // Does not move the clock. Checks made directly after show() therefore see what the update did
    // at once, and checks after settle() see what it put off.
    void show(std::vector<BrowserItem> items) { coordinator->update(representable(std::move(items))); }
    // Long enough for next-turn work and for background results to reach the cells, but far
    // shorter than the wait before asset lookups (over 0.2 s) and the 0.4 s blink step, so one
    // settle() after an update sets off neither.
    void settle() { clock.advance(0.05); }

    // The date is the same for every image, so two calls with one name give items with equal
    // identifiers. The tests rely on this when they show "the same" list twice or compare a
    // selection with images(3)[1].id().
    static BrowserItem image(const std::string& name) { return BrowserItem::image(ImageFile("/photos/" + name, Date{})); }
    static XMPMetadata rated(std::int64_t rating, std::optional<std::string> label = std::nullopt) {
        XMPMetadata xmp;
        xmp.basic.emplace();
        xmp.basic->rating = rating;
        xmp.basic->label = std::move(label);
        return xmp;
    }
    static std::vector<BrowserItem> images(std::size_t count) {
        std::vector<BrowserItem> items;
        for (std::size_t i = 0; i < count; ++i) items.push_back(image("a" + std::to_string(i) + ".jpg"));
        return items;
    }
    // Settles after posting, so a handler that reads a sidecar in the background has brought its
    // result into the cell before the next check.
    void post(const std::string& name, ValueMap info = {}) {
        center.post(name, nullptr, std::move(info));
        settle();
    }
    // Looks in the view's present list on each call, because a forced conversion replaces the item
    // objects and a reference kept from earlier would show old values. An unlisted name gives
    // null, and most callers dereference the result directly.
    GridItemRef gridItem(const std::string& name) const {
        for (const auto& item : view->items())
            if (item->url().filename() == name) return item;
        return nullptr;
    }

    // Declared first, so the manual clock is in place before the view and the coordinator are made
    // and, as members are destroyed in reverse order, is still there when they go. The same order
    // keeps the notification centre alive longer than the coordinator that observes it.
    test::ManualClockScope clock;
    platform::NotificationCenter center;
    std::shared_ptr<GridViewCore> view = GridViewCore::create(test::ampleOptions());
    std::shared_ptr<SkiaGridCoordinator> coordinator;

    double boundScroll = 0;
    bool noAutoScroll = false;
    double boundThumb = 200;
    std::optional<fs::path> folderToSelect, selectedImage, selectedFolder;
    // Guards `sidecars` and the counters below inside the callbacks that background work calls.
    std::mutex lock;
    std::map<std::string, XMPMetadata> sidecars;
    int backgroundReads = 0;
    int mainThreadReads = 0;
    int assetLookups = 0;
    UUID publishedID = UUID::random();
    VTPublishedGalleryMatch published;
    int refreshes = 0;
    // An empty optional in these lists would be a call that clears the selection, so comparing the
    // whole list also catches an unwanted clearing.
    std::vector<std::optional<fs::path>> selectedFolders, selectedImages;
    std::vector<fs::path> targets;
    // The label name passed on and the number of target images, not their paths.
    std::vector<std::pair<std::optional<std::string>, std::size_t>> labelCommands;
    std::vector<bool> rotations;
    bool keyWindow = false;
    int resets = 0;
    int duplicates = 0;
};

TEST_F(GridHostTest, TakingTheViewHoldsBackNoRequest) {
    // The saved size (200) differs from the view's own: restoring it is not the user's doing.
    EXPECT_DOUBLE_EQ(view->thumbnailSize(), 200);
    EXPECT_FALSE(view->thumbnails().userIsInteracting()) << "the first screen is asked for at once";
}

TEST_F(GridHostTest, SameIdentifiersKeepTheItemsUntilARefreshIsForced) {
    SkiaGridRepresentable firstState = representable(images(3));
    // A weak reference, and the state is moved into update() below, so the test itself holds
    // nothing that keeps the list alive. Otherwise the expired() check further down could not
    // succeed.
    const std::weak_ptr<const std::vector<BrowserItem>> firstList = firstState.items.shared();
    coordinator->update(std::move(firstState));
    settle();
    ASSERT_EQ(view->items().size(), 3u);
    // Kept for comparing identity: an equal pointer after an update means that the item was not
    // converted again.
    const PBGridItem* first = view->items()[0].get();

    auto filled = images(3);  // new browser items, same identifiers: a sidecar fill
    filled[1].imageFile()->hasXMPSidecar = true;
    show(std::move(filled));
    EXPECT_EQ(view->items()[0].get(), first) << "no setItems for the same identifiers";
    // Lookups read the newer list; the older one is not kept for them.
    const BrowserItem* looked = coordinator->browserItem(view->items()[1]->itemID);
    ASSERT_NE(looked, nullptr);
    EXPECT_TRUE(looked->imageFile()->hasXMPSidecar);
    EXPECT_TRUE(firstList.expired()) << "neither the host nor its cells keep the older list";

    // A rotation leaves the identifiers as they were, so the flag is what makes the next update
    // convert the same list again. That update also clears the flag, so one notification costs one
    // conversion.
    post("ImageRotationChanged", {{"imageURL", Value(fs::path("/photos/a2.jpg"))}});
    EXPECT_TRUE(coordinator->itemsNeedRefresh());
    show(images(3));
    EXPECT_NE(view->items()[0].get(), first);
    EXPECT_FALSE(coordinator->itemsNeedRefresh());

    // The same three identifiers in another order count as a different list: a1 has to come first
    // now, without any forced refresh.
    auto reordered = images(3);
    std::swap(reordered[0], reordered[1]);
    show(std::move(reordered));
    EXPECT_EQ(view->items()[0]->url(), "/photos/a1.jpg");
}

// `folderToSelect` stays set through all three updates. The first list lacks the folder, the
// second brings it, and the third repeats it, which must not lead to a second report.
TEST_F(GridHostTest, FolderSelectionWaitsForTheFolderAndIsReportedOnce) {
    const fs::path trip = "/photos/Trip";
    folderToSelect = trip;
    show(images(2));
    settle();
    EXPECT_FALSE(view->selectedItemID()) << "a pending folder selection selects nothing, not even the first item";
    EXPECT_TRUE(selectedFolders.empty());
    EXPECT_TRUE(selectedImages.empty());

    auto items = images(2);
    items.push_back(BrowserItem::folder(trip));
    // The selection is made within the update that first lists the folder; the host's record of it
    // is checked after settle().
    show(items);
    EXPECT_EQ(view->selectedItemID(), "folder-/photos/Trip");
    settle();
    EXPECT_EQ(selectedFolders, std::vector<std::optional<fs::path>>{trip});

    show(items);
    settle();
    EXPECT_EQ(selectedFolders.size(), 1u) << "told once";
}

TEST_F(GridHostTest, WithoutSelectionTheFirstItemIsSelectedOnTheNextTurn) {
    // A selection given by the host is taken over within the update. It is not reported back: the
    // list checked at the end holds a0 alone, without a1.
    selectedImage = "/photos/a1.jpg";
    show(images(3));
    EXPECT_EQ(view->selectedItemID(), images(3)[1].id());

    // Two steps follow from here: the update clears the old selection, and the next turn selects
    // the first item and reports it through selectImage.
    selectedImage.reset();
    show(images(3));
    EXPECT_FALSE(view->selectedItemID()) << "cleared at once";
    settle();
    EXPECT_EQ(view->selectedItemID(), images(3)[0].id());
    EXPECT_EQ(selectedImages, std::vector<std::optional<fs::path>>{fs::path("/photos/a0.jpg")});
}

TEST_F(GridHostTest, ScrollOffsetIsWrittenBackOnlyBeyondHalfAPoint) {
    // Small cells and 300 items: roughly ten cells of 100 points fit across 1000 points, which
    // makes about 30 rows, so the content is much taller than the 400-point frame and an offset of
    // 500 can be reached.
    boundThumb = 100;
    noAutoScroll = true;  // the first item's automatic selection would scroll to it
    show(images(300));
    // The other direction first: a changed bound value moves the view during the update. This also
    // gives both sides the same starting point of 500 for the differences below.
    boundScroll = 500;
    show(images(300));
    ASSERT_DOUBLE_EQ(view->scrollOffset(), 500);

    // 0.3 away from the bound 500, within the half point. Neither side gives way: the binding
    // keeps 500, and the update does not pull the view back from 500.3.
    view->setScrollOffset(500.3);
    show(images(300));
    settle();
    EXPECT_DOUBLE_EQ(boundScroll, 500);
    EXPECT_DOUBLE_EQ(view->scrollOffset(), 500.3);

    // 0.6 away from 500, beyond the half point, so the view's value wins and is written to the
    // binding.
    view->setScrollOffset(500.6);
    show(images(300));
    EXPECT_DOUBLE_EQ(boundScroll, 500) << "written on the next turn, not during the update";
    settle();
    EXPECT_DOUBLE_EQ(boundScroll, 500.6);
}

TEST_F(GridHostTest, NotificationTable) {
    // What the coordinator gets when it asks which images a command is for. Its size is the 2 in
    // each label command expected below.
    targets = {"/photos/a0.jpg", "/photos/a1.jpg"};
    show(images(3));
    settle();

    post("SelectAllImages");
    EXPECT_EQ(view->selection().multi().size(), 3u);

    // The writes these notifications announce are on disk already.
    sidecars["/photos/a0.jpg"] = rated(4);
    // The rating is sent as a number here and as a string in the next post. The sidecar says 4 in
    // both cases, so the cell must stay at 4 after the string "5".
    post("XMPRatingChanged", {{"imageURL", Value(fs::path("/photos/a0.jpg"))}, {"rating", Value(4)}});
    EXPECT_EQ(gridItem("a0.jpg")->rating, 4);
    post("XMPRatingChanged", {{"imageURL", Value(fs::path("/photos/a0.jpg"))}, {"rating", Value("5")}});
    EXPECT_EQ(gridItem("a0.jpg")->rating, 4) << "a rating of another type is ignored";

    // The sidecar spells the label "Red" and the check asks for the colour of "red", so both
    // spellings have to give the same colour.
    sidecars["/photos/a1.jpg"] = rated(0, "Red");
    post("XMPLabelChanged", {{"imageURL", Value(fs::path("/photos/a1.jpg"))}, {"label", Value("Red")}});
    EXPECT_EQ(gridItem("a1.jpg")->labelColor, labelColorForName(std::string("red")));
    // The sidecar goes first and the notification follows without a "label" entry, which stands
    // for a removed label. The cell must end up with no colour, not with the last one.
    sidecars.erase("/photos/a1.jpg");
    post("XMPLabelChanged", {{"imageURL", Value(fs::path("/photos/a1.jpg"))}});
    EXPECT_FALSE(gridItem("a1.jpg")->labelColor);

    post("SetColorLabel", {{"label", Value("Orange")}});
    post("SetColorLabel", {{"label", Value("Green")}});
    post("SetColorLabel");
    using Command = std::pair<std::optional<std::string>, std::size_t>;
    // One command per post, in order: "Orange" is passed on with no name, "Green" with its name,
    // and the post without a label again with no name. Each goes to the two targets.
    EXPECT_EQ(labelCommands, (std::vector<Command>{{std::nullopt, 2}, {"Green", 2}, {std::nullopt, 2}}));

    post("RotateImage", {{"direction", Value("clockwise")}});
    EXPECT_TRUE(rotations.empty()) << "another window is key";
    // The request posted while the window was not key is dropped and not kept for later: the list
    // below has two entries for three posts. "clockwise" is recorded as true and "left" as false.
    keyWindow = true;
    post("RotateImage", {{"direction", Value("clockwise")}});
    post("RotateImage", {{"direction", Value("left")}});
    EXPECT_EQ(rotations, (std::vector<bool>{true, false}));

    post("ResetXMPMetadata");
    post("DuplicateSelectedImages");
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(duplicates, 1);

    // A thumbnail invalidation (another program changed the sidecar) reads the sidecar again
    // and the cell shows it; only rotation and reset force the next update to convert all
    // items again.
    ASSERT_TRUE(coordinator->lazyXMP().count("/photos/a2.jpg"));
    // Changed on disk alone, with no rating in the notification, so the 2 can reach the cell only
    // through a new read of the sidecar. The remembered answer for a2, checked just above, must
    // not be used instead.
    sidecars["/photos/a2.jpg"] = rated(2);
    post("CacheInvalidated", {{"imageURL", Value(fs::path("/photos/a2.jpg"))}});
    EXPECT_EQ(gridItem("a2.jpg")->rating, 2);
    EXPECT_FALSE(coordinator->itemsNeedRefresh());
    // The entry holds a number where a path belongs. The handler has to get past it without
    // failing, and the reset after it must still be handled.
    post("CacheInvalidated", {{"imageURL", Value(7)}});
    post("XMPMetadataReset", {{"imageURL", Value(fs::path("/photos/a0.jpg"))}});
    EXPECT_TRUE(coordinator->itemsNeedRefresh());

    // Closing the grid removes its observers and its registration.
    EXPECT_EQ(activeGridSelectionProvider().lock().get(), static_cast<GridSelectionProviding*>(coordinator.get()));
    // The fixture still owns the coordinator after this call, so the empty provider checked at the
    // end comes from the registration being taken back and not from the object having gone.
    coordinator->dismantle();
    // Emptied by hand first, so that a selection observer left behind would show itself by filling
    // it again. In the same way `resets` would go from 1 to 2.
    view->selection().multi().clear();
    post("SelectAllImages");
    post("ResetXMPMetadata");
    EXPECT_TRUE(view->selection().multi().empty());
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(activeGridSelectionProvider().lock());
}

TEST_F(GridHostTest, SidecarsAreReadInTheBackgroundAndUpdateTheirCell) {
    XMPMetadata xmp;
    xmp.basic.emplace();
    xmp.basic->rating = 3;
    xmp.basic->label = "Blue";
    xmp.cameraRawSettings.emplace();
    xmp.cameraRawSettings->hasSettings = true;
    // Apart from `hasSettings`, this is the one raw setting filled in, and the expected
    // `editsMask` of 64 is a single bit. A mask with further bits would mean that an edit was
    // reported that the sidecar does not hold.
    xmp.cameraRawSettings->pbCurve = "c";
    sidecars["/photos/a1.jpg"] = xmp;

    show(images(2));
    EXPECT_EQ(gridItem("a1.jpg")->rating, 0) << "the conversion does not wait for the sidecar";
    settle();
    const auto item = gridItem("a1.jpg");
    EXPECT_EQ(item->rating, 3);
    EXPECT_EQ(item->editsMask, 64u);
    EXPECT_TRUE(item->hasXMP);
    EXPECT_EQ(item->labelColor, labelColorForName(std::string("blue")));
    // Two images, one read each: a0 is read as well although it has no sidecar, since that is
    // known only after trying.
    EXPECT_EQ(backgroundReads, 2);
    // An entry that is present but empty differs from a missing one: it says that the image was
    // read and had nothing. Check for the key before looking at the value, as at() throws for an
    // unknown path.
    ASSERT_TRUE(coordinator->lazyXMP().count("/photos/a0.jpg"));
    EXPECT_FALSE(coordinator->lazyXMP().at("/photos/a0.jpg")) << "no sidecar is remembered as none";

    EXPECT_EQ(mainThreadReads, 0);
}

// Undo and other programs change sidecars behind the cells' backs: the cells show what the
// sidecars hold as soon as the change is announced, and a newer list of the same items (the
// rescan and the sidecar fill that follow) brings its data into the cells.
TEST_F(GridHostTest, CellsShowWhatTheSidecarsHoldAfterUndoAndOutsideChanges) {
    // Makes a list whose items already carry sidecar data, as after a fill. The number of entries
    // sets the number of images, and an empty entry leaves that image without data.
    const auto listed = [](std::vector<std::optional<XMPMetadata>> metadata) {
        std::vector<BrowserItem> items = images(metadata.size());
        for (std::size_t i = 0; i < items.size(); ++i) items[i].imageFile()->xmpMetadata = metadata[i];
        return items;
    };
    // `sidecars` has no entry for a0 at this point, so the 4 comes from the list. Data carried by
    // an item must not be wiped by a sidecar read that finds nothing.
    show(listed({rated(4), std::nullopt, std::nullopt}));
    settle();
    ASSERT_EQ(gridItem("a0.jpg")->rating, 4);

    // 2 pressed and written; the fill of the rescan after it.
    view->setRatingForURL(2, "/photos/a0.jpg");
    // Written before the post, because the cell is to show what the sidecar holds at the time of
    // the notification.
    sidecars["/photos/a0.jpg"] = rated(2);
    post("XMPRatingChanged", {{"imageURL", Value(fs::path("/photos/a0.jpg"))}, {"rating", Value(2)}});
    // Kept in a variable because it is shown a second time below, when it has become out of date.
    const auto filledWithTwo = listed({rated(2), std::nullopt, std::nullopt});
    show(filledWithTwo);
    EXPECT_EQ(gridItem("a0.jpg")->rating, 2);

    // Ctrl+Z puts the sidecar of 4 back: the cell shows 4 at once.
    sidecars["/photos/a0.jpg"] = rated(4);
    // The list the grid holds still says 2 for a0, so the 4 can come only from the sidecar itself.
    post("XMPMetadataReset", {{"imageURL", Value(fs::path("/photos/a0.jpg"))}});
    EXPECT_EQ(gridItem("a0.jpg")->rating, 4);
    // An update before the rescan converts the list that still holds 2; the rescan's listing
    // (no sidecar data) and its fill show 4 again.
    show(filledWithTwo);
    // This list carries no data, so the grid has to read the sidecars itself; after settle() that
    // read brings the 4 back.
    show(images(3));
    settle();
    EXPECT_EQ(gridItem("a0.jpg")->rating, 4);
    show(listed({rated(4), std::nullopt, std::nullopt}));
    EXPECT_EQ(gridItem("a0.jpg")->rating, 4);

    // exiftool sets a1's rating and label, and writes a sidecar for a2 that had none; the
    // folder's rescan and fill bring them.
    sidecars["/photos/a1.jpg"] = rated(1, "Green");
    sidecars["/photos/a2.jpg"] = rated(3);
    // The same identifiers with other data, no notification and no settle(): the newer list alone
    // must carry rating and label into the cells, also for a2, which had no sidecar before.
    show(listed({rated(4), rated(1, "Green"), rated(3)}));
    EXPECT_EQ(gridItem("a1.jpg")->rating, 1);
    EXPECT_EQ(gridItem("a1.jpg")->labelColor, labelColorForName(std::string("green")));
    EXPECT_EQ(gridItem("a2.jpg")->rating, 3);
    // A sidecar another program deleted: the fill finds nothing, the grid's own read neither.
    show(images(3));
    // The list has lost its data, but the sidecar of a1 is still in the map, so its cell keeps the
    // 1.
    settle();
    EXPECT_EQ(gridItem("a1.jpg")->rating, 1);
    // Now the sidecar is really gone. The notification makes the grid look again, and finding
    // nothing must put the rating back to 0 and remove the label, not leave the earlier values
    // standing.
    sidecars.erase("/photos/a1.jpg");
    post("CacheInvalidated", {{"imageURL", Value(fs::path("/photos/a1.jpg"))}});
    EXPECT_EQ(gridItem("a1.jpg")->rating, 0);
    EXPECT_FALSE(gridItem("a1.jpg")->labelColor);
}

TEST_F(GridHostTest, AssetIdentifiersAreLookedUpInOneBatch) {
    // Matches the identifier that assetID gives for a0.jpg, so one of the fifty images counts as
    // published.
    published.assetIDs = {publishedID.string()};
    show(images(50));
    EXPECT_EQ(assetLookups, 0);
    // The lookups wait for a delay that ends between 0.2 and 0.3 seconds after the update: none at
    // 0.2, all fifty at 0.3. One batch also means one refresh of the directory, not one per photo.
    clock.advance(0.2);
    EXPECT_EQ(assetLookups, 0);
    clock.advance(0.1);
    EXPECT_EQ(assetLookups, 50);
    EXPECT_EQ(refreshes, 1) << "one listed photo is published";

    // Known answers, including "no identifier", are not looked up again.
    post("ImageRotationChanged", {{"imageURL", Value(fs::path("/photos/a0.jpg"))}});
    // The rotation just posted forces new item objects, so the published mark has to be put on
    // them again from the remembered answers. The second then waited is well past the lookup
    // delay; a count above 50 would mean that some of the 49 images without an identifier were
    // asked for again.
    show(images(50));
    clock.advance(1);
    EXPECT_EQ(assetLookups, 50);
    EXPECT_TRUE(gridItem("a0.jpg")->isWebPublished);
    EXPECT_FALSE(gridItem("a1.jpg")->isWebPublished);
}

TEST_F(GridHostTest, UploadDotsBlinkWhileAnythingUploads) {
    show(images(1));
    coordinator->uploadingPathsChanged({"/photos/a0.jpg"});
    EXPECT_EQ(refreshes, 1);
    std::vector<bool> phases;
    // The phase starts off and flips every 0.4 s, so the samples at 0.4, 0.8, 1.2 and 1.6 s read
    // on, off, on, off.
    for (int i = 0; i < 4; ++i) {
        clock.advance(0.4);
        phases.push_back(view->webUploadBlinkPhase());
    }
    EXPECT_EQ(phases, (std::vector<bool>{true, false, true, false}));
    // A fifth step turns the phase on again, so that the emptied set has something to switch off.
    // The check directly after it shows that this happens at once and not at the next step.
    clock.advance(0.4);
    coordinator->uploadingPathsChanged({});
    EXPECT_FALSE(view->webUploadBlinkPhase());
    // Two seconds are five steps of 0.4 s. From off, an odd number of flips would end at on, so a
    // timer still running would be noticed here.
    clock.advance(2);
    EXPECT_FALSE(view->webUploadBlinkPhase());
}

TEST_F(GridHostTest, FollowsTheSharedWebPublishActivity) {
    show(images(2));
    auto& activity = WebPublishActivity::shared();
    // This object is shared by the whole process, so the begin() needs its matching end() below; a
    // path left uploading would still be there for later tests. Both changes refresh the
    // directory, hence the counts 1 and 2.
    activity.begin({"/photos/a1.jpg"});
    EXPECT_EQ(refreshes, 1);
    clock.advance(0.4);
    EXPECT_TRUE(view->webUploadBlinkPhase());
    activity.end({"/photos/a1.jpg"});
    EXPECT_EQ(refreshes, 2);
    EXPECT_FALSE(view->webUploadBlinkPhase());
}

TEST_F(GridHostTest, FolderCountsArriveLaterAndFollowTheFolder) {
    test::TempDir dir;
    const fs::path folder = dir / "Trip";
    // A real directory, since the count is taken from the disk: "Day 1" and a.jpg make 2, so
    // subfolders count as well as files. Until the count arrives the cell holds -1, which cannot
    // be mistaken for an empty folder's 0.
    fs::create_directories(folder / "Day 1");
    test::writeFile(folder / "a.jpg", "x");
    show({BrowserItem::folder(folder)});
    EXPECT_EQ(view->items()[0]->subCount, -1);
    settle();
    EXPECT_EQ(view->items()[0]->subCount, 2);

    test::writeFile(folder / "b.jpg", "x");
    // The identifiers do not change when a file is added, so this notification is what causes the
    // new count of 3.
    post("FileCopiedToFolder", {{"folderURL", Value(folder)}});
    settle();
    EXPECT_EQ(view->items()[0]->subCount, 3);
}

TEST_F(GridHostTest, AliasAndMissingMarksComeFromTheBackground) {
    test::TempDir dir;
    test::writeFile(dir / "IMG_1.jpg", "x");
    test::writeFile(dir / "IMG_1 copy.jpg", "x");
    setAliasOrigin(dir / "IMG_1 copy.jpg", "IMG_1.jpg");
    // Reads the mark back to find out whether the file system kept it. Where it did not, the test
    // is skipped, as nothing below could hold.
    if (!aliasOrigin(dir / "IMG_1 copy.jpg")) GTEST_SKIP() << "no user extended attributes here";
    show({BrowserItem::image(ImageFile(dir / "IMG_1 copy.jpg", Date{})), image("gone.jpg")});
    EXPECT_EQ(gridItem("IMG_1 copy.jpg")->name, "IMG_1 copy.jpg") << "nothing is read during the conversion";
    EXPECT_FALSE(gridItem("gone.jpg")->isOriginalMissing);
    settle();
    const auto alias = gridItem("IMG_1 copy.jpg");
    // The name shown is built from the origin's name without its extension and replaces the file
    // name once the background read is done.
    EXPECT_EQ(alias->name, "alias of IMG_1");
    EXPECT_TRUE(alias->isAlias);
    EXPECT_EQ(alias->aliasOriginURL, dir / "IMG_1.jpg");
    EXPECT_TRUE(gridItem("gone.jpg")->isOriginalMissing);

    // The origin is deleted: the next listing notices.
    fs::remove(dir / "IMG_1.jpg");
    // The listing below has the same identifiers as before, so without a forced refresh the items
    // would be kept and the missing origin would not be looked for.
    post("ImageRotationChanged", {{"imageURL", Value(dir / "IMG_1 copy.jpg")}});
    show({BrowserItem::image(ImageFile(dir / "IMG_1 copy.jpg", Date{})), image("gone.jpg")});
    settle();
    // The mark on the copy survives the deletion: it remains an alias, but there is no origin left
    // to point to.
    EXPECT_TRUE(gridItem("IMG_1 copy.jpg")->isAlias);
    EXPECT_FALSE(gridItem("IMG_1 copy.jpg")->aliasOriginURL);
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// Opening edits: a host that records the editor and double-click calls.
class GridHostOpenTest : public GridHostTest {
protected:
    // Runs within the base SetUp, before the coordinator is made. The base version is empty, so
    // there is nothing to call from here.
    void extraServices(SkiaGridHostServices& services) override {
        services.commands.editImage = [this](const fs::path& url, bool apple) { edited.emplace_back(url, apple); };
    }
    // The double-click handler belongs to the host state and not to the services, so a test has to
    // pass this state to update(); show() would pass one without the handler.
    SkiaGridRepresentable representableWithDoubleClick(std::vector<BrowserItem> items) {
        SkiaGridRepresentable r = representable(std::move(items));
        r.onDoubleClick = [this](const ImageFile& image, std::uint64_t) { doubleClicked.push_back(image.url()); };
        return r;
    }
    std::vector<std::pair<fs::path, bool>> edited;
    std::vector<fs::path> doubleClicked;
};

TEST_F(GridHostOpenTest, RawFilesOpenInTheOwnEditorOthersGoToTheBrowser) {
    coordinator->update(representableWithDoubleClick({image("IMG_1.CR3"), image("IMG_2.jpg")}));
    settle();
    // Calls the coordinator directly, as the view would on opening an item, with no mouse event
    // involved. Each list must end with exactly one entry, so a file that went both ways would
    // fail the test.
    coordinator->gridViewOpenItem(*view, gridItem("IMG_1.CR3"), 0);
    coordinator->gridViewOpenItem(*view, gridItem("IMG_2.jpg"), 0);
    EXPECT_EQ(edited, (std::vector<std::pair<fs::path, bool>>{{"/photos/IMG_1.CR3", false}}));
    EXPECT_EQ(doubleClicked, std::vector<fs::path>{"/photos/IMG_2.jpg"});
}

}  // namespace
}  // namespace vt
