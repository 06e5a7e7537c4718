// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridTestSupport.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Metadata/SidecarServiceTestSupport.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/System/PendingWrites.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "Presets/EditHistory/RawEditHistoryServices.h"
#include "SkiaGrid/Host/GridBadgeValues.h"
#include "SkiaGrid/Host/SkiaGridCoordinator.h"
#include "SkiaGrid/Input/GridKeyCode.h"
#include "support/TestEnvironment.h"
#include "support/TimeZoneScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

// Records every write with the name of the transaction current on the writing thread.
class RecordingRatingService : public XMPRatingService {
public:
    struct Write {
        std::string what;  // "rating 3", "label Red", "label none"
        fs::path url;
        // Empty when no recording transaction was current on the writing thread.
        std::string transaction;
    };
    // An image that was never rated reads as 0. The lock is needed because writes arrive from the
    // sidecar queue while a test reads from the main thread.
    std::int64_t rating(const URL& image) override {
        std::lock_guard guard(lock);
        const auto found = ratings.find(image);
        return found == ratings.end() ? 0 : found->second;
    }
    std::optional<std::string> label(const URL& image) override {
        std::lock_guard guard(lock);
        // Counted so that a test can prove that the label command reads sidecars away from the
        // main thread. The menu may still read there, which is why this is a count and not a
        // failure.
        mainThreadReads += MainQueue::isMainThread() ? 1 : 0;
        const auto found = labels.find(image);
        return found == labels.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    XMPRatingStatus setRating(std::int64_t value, const URL& image) override {
        // The attempt is recorded before the failure is decided, so a failing image appears in
        // taken() although its rating is not stored. note() takes the same non-recursive mutex, so
        // it has to run before the guard below.
        note("rating " + std::to_string(value), image);
        if (image.filename() == failing) return XMPRatingFailure(XMPRatingError::invalidRating);
        std::lock_guard guard(lock);
        ratings[image] = value;
        return {};
    }
    XMPRatingStatus setLabel(const std::optional<std::string>& value, const URL& image) override {
        note("label " + value.value_or("none"), image);
        std::lock_guard guard(lock);
        // Removing the entry makes label() return nullopt afterwards, not an empty string.
        if (value) labels[image] = *value;
        else labels.erase(image);
        return {};
    }
    // Empties the record as it hands it over, so a second call in a test sees only the writes made
    // since the first.
    std::vector<Write> taken() {
        std::lock_guard guard(lock);
        return std::exchange(writes, {});
    }

    // Guards the maps, the read count and the writes. Tests touch these members directly only
    // before issuing a command or after its writes have finished.
    std::mutex lock;
    std::map<fs::path, std::int64_t> ratings;
    std::map<fs::path, std::string> labels;
    int mainThreadReads = 0;
    std::vector<Write> writes;
    // Compared with the file name alone, such as "a1.jpg", not with the full path. It is read
    // without the lock, so it must be set before the command is given.
    std::string failing;

private:
    void note(std::string what, const URL& image) {
        // The current transaction is looked up on the calling thread, so this has to run inside
        // the write itself. A missing transaction, or one of another type, casts to null and is
        // recorded as "".
        auto current = std::dynamic_pointer_cast<test::RecordingTransaction>(SidecarUndoHook::current());
        std::lock_guard guard(lock);
        writes.push_back({std::move(what), image, current ? current->name : ""});
    }
};

// Drives a real coordinator and view whose services only record: counters and vectors hold what a
// command asked for, and alertAnswer replies to alerts. Sidecar writes still run on the
// coordinator's own queue, so a test gives a command, calls finishWrites and then looks at the
// records. What shows on screen at once can be checked before that.
class GridCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook is process-wide and captures this fixture, so TearDown has to take it out
        // again.
        SidecarUndoHook::setBeginTransaction([this](const std::string& name) {
            std::lock_guard guard(lock);
            transactions.push_back(std::make_shared<test::RecordingTransaction>(name));
            return transactions.back();
        });
        SkiaGridHostServices services;
        services.notificationCenter = &center;
        services.isOffline = [](const fs::path&) { return false; };
        // Items start without rating or label because no sidecar metadata is found. Labels for the
        // commands come from ratingService instead, through readLabel below.
        services.readSidecar = [](const fs::path&) { return std::optional<XMPMetadata>(); };
        services.readLabel = [this](const fs::path& image) { return ratingService.label(image); };
        services.assetID = [](const fs::path&) { return std::optional<UUID>(); };
        services.refreshCurrentDirectory = [this] { ++refreshes; };
        services.selectFolder = [](const std::optional<fs::path>&) {};
        services.selectImage = [](const std::optional<fs::path>&) {};
        services.clearSelection = [this] { ++clears; };
        services.setMultiSelectedImageURLs = [this](std::vector<fs::path> urls) { multiSelections.push_back(urls); };
        services.actionTargetURLs = [this] { return targets; };
        services.webPublishedPhotos = [this] { return published; };
        auto& commands = services.commands;
        commands.ratingService = &ratingService;
        commands.beep = [this] { ++beeps; };
        commands.runAlert = [this](const GridAlert& alert) {
            alerts.push_back(alert);
            return alertAnswer;
        };
        commands.noteInteraction = [] {};
        commands.commandScopeIsValid = [this](const std::string&, const std::vector<fs::path>&) { return scopeValid; };
        // The callback is kept and not called, which leaves it to the test when each rotation ends
        // and whether it fails.
        commands.writeRotation = [this](const fs::path& url, std::int64_t turns,
                                        std::shared_ptr<SidecarUndoTransaction> transaction,
                                        std::function<void(std::optional<std::string>)> done) {
            rotationWrites.push_back({url, turns, transaction, std::move(done)});
        };
        commands.applyDevelop = [this](const RawDevelopClipboard::Payload& payload, const std::vector<fs::path>& urls,
                                       const std::string& code, const std::string& detail) {
            developApplies.push_back({payload, urls, code, detail});
        };
        commands.moveSelectionToTrash = [this] { ++trashes; };
        commands.renameImage = [this](const fs::path& url) { renamed.push_back(url); };
        commands.cachedTinyThumbnail = [](const fs::path&) { return std::optional<platform::Picture>(); };
        commands.isOpenInEditor = [this](const fs::path&) { return openInEditor; };
        commands.revertHistory = [this](const RawEditHistory::StoredVersion& version, const fs::path& image,
                                        const platform::Picture&) { reverted.set_value({version, image}); };
        // Runs before make receives the services, so what a subclass adds is there from the
        // coordinator's start. Being called from SetUp and not from the constructor, the virtual
        // call reaches the override.
        extraServices(commands);
        coordinator = SkiaGridCoordinator::make(representable(), services);
        view->setBackingScale(2);
        view->setFrameSize(1000, 400, false);
        coordinator->attachView(view);
        // The update fills the view with the items that gridItem searches. The drain after it runs
        // what setup posted to the main queue, so that none of it turns up in the middle of a
        // test.
        coordinator->update(representable());
        MainQueue::drain();
    }
    void TearDown() override {
        // The write queue is static and outlives the fixture, so it has to be empty before
        // ratingService and the other members its jobs use are destroyed. The hook and the
        // read-only roots are process-wide as well and would otherwise carry over into the next
        // test.
        finishWrites();
        SidecarUndoHook::setBeginTransaction({});
        XMPWriteGuard::setReadOnlyRoots({});
    }
    virtual void extraServices(GridCommandServices&) {}

    // Twelve images, a0.jpg to a11.jpg, followed by one folder. The command targets are not part
    // of it: they come from the targets member through actionTargetURLs.
    SkiaGridRepresentable representable() {
        SkiaGridRepresentable r;
        for (int i = 0; i < 12; ++i) r.items.push_back(BrowserItem::image(ImageFile(url(i), Date{})));
        r.items.push_back(BrowserItem::folder("/photos/Trip"));
        r.thumbnailSize = {[this] { return boundThumb; }, [this](double v) { boundThumb = v; }};
        r.onGoToParent = [this] { ++parentCalls; };
        r.onFolderClick = [this](const fs::path& folder) { openedFolders.push_back(folder); };
        return r;
    }
    static fs::path url(int i) { return "/photos/a" + std::to_string(i) + ".jpg"; }
    static std::vector<fs::path> urls(int count) {
        std::vector<fs::path> result;
        for (int i = 0; i < count; ++i) result.push_back(url(i));
        return result;
    }
    // Searches the view's current list and gives null for a path that is not in it. The tests use
    // the result directly, so the path has to be one that representable() supplies or that a later
    // update added.
    GridItemRef gridItem(const fs::path& path) const {
        for (const auto& item : view->items())
            if (item->url() == path) return item;
        return nullptr;
    }
    // Waits for the sidecar writes queued so far, then runs what they posted back.
    void finishWrites() {
        // The empty block is a barrier: sync returns once it has run, behind the writes queued
        // earlier. Draining first would miss what those writes post as they finish.
        SkiaGridCoordinator::sidecarWriteQueue()->sync([] {});
        MainQueue::drain();
    }
    // True means that the coordinator consumed the key. False leaves it to the grid's own
    // handling, which is why refused chords are tested as well as accepted ones.
    bool key(int code, std::uint64_t modifiers = 0, bool repeat = false) {
        return coordinator->gridViewHandleKeyDown(*view, GridKeyEvent{code, modifiers, repeat});
    }
    GridMenu menuFor(const fs::path& path) { return coordinator->buildContextMenu(gridItem(path)); }
    // A failed assertion here leaves only this helper, not the calling test. The title is streamed
    // to tell which choice was missing, since the test then runs on into its own checks.
    static void choose(const GridMenu& menu, const std::string& title) {
        const GridMenuItem* item = menu.item(title);
        ASSERT_NE(item, nullptr) << title;
        ASSERT_TRUE(item->perform) << title;
        item->perform();
    }

    // done takes the error text, or nullopt for success.
    struct RotationWrite {
        fs::path url;
        std::int64_t turns;
        std::shared_ptr<SidecarUndoTransaction> transaction;
        std::function<void(std::optional<std::string>)> done;
    };
    struct DevelopApply {
        RawDevelopClipboard::Payload payload;
        std::vector<fs::path> urls;
        std::string code, detail;
    };

    test::ManualClockScope clock;
    platform::NotificationCenter center;
    RecordingRatingService ratingService;
    std::shared_ptr<GridViewCore> view = GridViewCore::create(test::ampleOptions());
    std::shared_ptr<SkiaGridCoordinator> coordinator;
    std::mutex lock;
    std::vector<std::shared_ptr<test::RecordingTransaction>> transactions;
    std::vector<fs::path> targets;
    VTPublishedGalleryMatch published;
    std::vector<GridAlert> alerts;
    // Index of the button that counts as pressed: with {"Revert", "Cancel"}, 0 goes ahead and 1
    // backs out.
    int alertAnswer = 0;
    bool scopeValid = true;
    bool openInEditor = false;
    double boundThumb = 200;
    int refreshes = 0, clears = 0, beeps = 0, trashes = 0, parentCalls = 0;
    std::vector<std::vector<fs::path>> multiSelections;
    std::vector<fs::path> renamed, openedFolders;
    std::vector<RotationWrite> rotationWrites;
    std::vector<DevelopApply> developApplies;
    // A promise can be fulfilled once, so a second revert within one test would throw. It also
    // lets a test wait for a delivery that comes after the command has returned.
    std::promise<std::pair<RawEditHistory::StoredVersion, fs::path>> reverted;
};

// MARK: rating and label

TEST_F(GridCommandsTest, RatingKeyShowsTheStarsAtOnceAndWritesEveryTargetAsOneStep) {
    targets = urls(10);
    EXPECT_TRUE(key(kGridKey3));
    // Checked before finishWrites, so the stars must come from the command itself and not from a
    // completed write. a10.jpg lies just outside the ten targets and shows that the others are
    // left alone.
    for (const auto& target : targets) EXPECT_EQ(gridItem(target)->rating, 3) << target;
    EXPECT_EQ(gridItem(url(10))->rating, 0);
    finishWrites();

    const auto writes = ratingService.taken();
    ASSERT_EQ(writes.size(), 10u);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].what, "rating 3");
        EXPECT_EQ(writes[i].url, targets[i]) << "grid order";
        // The name was read on the writing thread, so the command's transaction must have been
        // made current there. Ten writes under a single transaction are undone together.
        EXPECT_EQ(writes[i].transaction, "Set Rating");
    }
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_EQ(transactions[0]->finishes(), 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(SidecarUndoHook::current()) << "the main thread's transaction is untouched";
}

TEST_F(GridCommandsTest, AFailedRatingIsLoggedAndTheOthersAreStillWritten) {
    ratingService.failing = "a1.jpg";
    coordinator->applyRating(4, urls(3));
    finishWrites();
    // Three attempts are recorded because the refused one is noted too. The stored rating of
    // a2.jpg, which comes after the failing a1.jpg, proves that the loop went on.
    EXPECT_EQ(ratingService.taken().size(), 3u);
    EXPECT_EQ(ratingService.rating(url(2)), 4);
    EXPECT_EQ(transactions.at(0)->finishes(), 1);
}

TEST_F(GridCommandsTest, ReadOnlySharedFolderWritesNothingAndShowsTheGuardsAlert) {
    XMPWriteGuard::setReadOnlyRoots({"/photos"});
    targets = urls(3);

    // Five commands follow, and the alerts keep their order: 0 is the rating key, 1 the clicked
    // star, 2 the rotation, 3 the menu's rating and 4 the label key. The indexes used below rely
    // on it.
    EXPECT_TRUE(key(kGridKey3));
    coordinator->gridViewSetRatingForItem(*view, 5, gridItem(url(0)));
    coordinator->rotate(targets, false);
    choose(menuFor(url(0)), "\u2605\u2605");
    EXPECT_TRUE(key(kGridKey6));
    // Finishes the work on this queue and runs what it posted back before anything is counted.
    // Otherwise a command could still be under way when the alerts are checked.
    coordinator->lazyXMPQueue()->sync([] {});
    MainQueue::drain();
    finishWrites();

    EXPECT_TRUE(ratingService.taken().empty());
    EXPECT_TRUE(rotationWrites.empty());
    // The guard steps in before a transaction begins, so a refused command leaves no empty undo
    // step.
    EXPECT_TRUE(transactions.empty());
    ASSERT_EQ(alerts.size(), 5u);
    EXPECT_EQ(alerts[0].message, "This folder is shared with you as read-only");
    EXPECT_EQ(alerts[0].informative,
              "\u201Cphotos\u201D can't be changed here (rating). Ask the person who shared the folder for "
              "editing access.");
    EXPECT_NE(alerts[2].informative.find("(rotation)"), std::string::npos);
    EXPECT_NE(alerts[4].informative.find("(color label)"), std::string::npos);
    // The key and star commands refresh the folder so that the grid shows the stored state
    // again; the label, too. The menu's rating and rotation change nothing on screen first.
    EXPECT_EQ(refreshes, 3);
}

TEST_F(GridCommandsTest, LabelKeysSetTheLabelOrClearItWhenEveryTargetHasIt) {
    targets = {url(0), url(1), url(2)};
    // a2.jpg has no label, so not every target is red and the first press writes Red to all three,
    // a0.jpg included. The second press then finds the label on each of them and removes it.
    ratingService.labels[url(0)] = "Red";
    ratingService.labels[url(1)] = "red ";
    EXPECT_TRUE(key(kGridKey6));
    // The program quits at once: its main queue no longer runs, and its wait for the writes
    // the user asked for finds the label written.
    EXPECT_TRUE(platform::PendingWrites::shared().finish(std::chrono::steady_clock::now() + std::chrono::seconds(30)).empty());
    auto writes = ratingService.taken();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].what, "label Red");
    EXPECT_EQ(writes[2].transaction, "Set Color Label");
    EXPECT_EQ(ratingService.mainThreadReads, 0) << "the sidecars are read off the main thread";
    // The new colour reaches the grid item through the main queue, which has not run since the key
    // was pressed.
    MainQueue::drain();
    EXPECT_EQ(gridItem(url(2))->labelColor, labelColorForName("Red"));

    EXPECT_TRUE(key(kGridKey6));
    finishWrites();
    writes = ratingService.taken();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].what, "label none") << "all had it: cleared";
    EXPECT_EQ(gridItem(url(0))->labelColor, std::nullopt);
}

// The clicked image decides the scope: a click on one of the targets acts on them all, a click
// elsewhere on that image alone. The rating menu differs and stays with the clicked image even
// inside the selection.
TEST_F(GridCommandsTest, LabelMenuActsOnTheCommandTargets) {
    targets = {url(0), url(1), url(2)};
    // Inside the multi-selection: every target; "None" removes the label.
    choose(*menuFor(url(1)).item("Color Label")->submenu, "None");
    finishWrites();
    auto writes = ratingService.taken();
    ASSERT_EQ(writes.size(), 3u);
    for (const auto& write : writes) EXPECT_EQ(write.what, "label none");

    // Outside it: that image alone.
    choose(*menuFor(url(5)).item("Color Label")->submenu, "Blue");
    finishWrites();
    writes = ratingService.taken();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].url, url(5));
    EXPECT_EQ(writes[0].what, "label Blue");
}

TEST_F(GridCommandsTest, QuickSuccessiveCommandsLandInTheOrderGiven) {
    const std::vector<std::string> names = {"Red", "Blue", "Green", "Yellow", "Purple"};
    for (int round = 0; round < 40; ++round) {
        // The five names rotate, so no round sets the label the image already has, which for the
        // label key would mean clearing it.
        coordinator->applyColorLabel(names[std::size_t(round) % names.size()], {url(0)});
        coordinator->applyRating(round % 6, {url(0)});
    }
    finishWrites();
    const auto writes = ratingService.taken();
    ASSERT_EQ(writes.size(), 80u);
    // Each round makes two writes, the label at 2 * round and the rating right behind it: round 39
    // fills places 78 and 79. The last label is names[39 % 5], which is Purple. A rating that
    // overtook the label given before it would shift this pattern.
    for (int round = 0; round < 40; ++round) {
        EXPECT_EQ(writes[std::size_t(2 * round)].what, "label " + names[std::size_t(round) % names.size()]);
        EXPECT_EQ(writes[std::size_t(2 * round + 1)].what, "rating " + std::to_string(round % 6));
    }
    EXPECT_EQ(ratingService.labels[url(0)], names[39 % names.size()]);
}

TEST_F(GridCommandsTest, MenuRatingActsOnTheClickedImageOnlyWithoutATransactionOfItsOwn) {
    targets = urls(3);
    choose(menuFor(url(1)), "\u2605\u2605\u2605\u2605");
    finishWrites();
    const auto writes = ratingService.taken();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].url, url(1));
    EXPECT_EQ(writes[0].what, "rating 4");
    // An empty name means that no transaction was current during the write. The check below adds
    // that none was begun anywhere else either.
    EXPECT_EQ(writes[0].transaction, "");
    EXPECT_TRUE(transactions.empty());
    EXPECT_EQ(refreshes, 1);
}

// MARK: rotation

TEST_F(GridCommandsTest, RotationWithOneFailureShowsOneAlertAndFinishesTheStepOnce) {
    targets = urls(3);
    // The left bracket turns counter-clockwise, so turns is -1. The menu's Rotate Clockwise gives
    // 1.
    EXPECT_TRUE(key(kGridKeyLeftBracket, kGridModifierCommand));
    ASSERT_EQ(rotationWrites.size(), 3u);
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_EQ(transactions[0]->name, "Rotate");
    for (const auto& write : rotationWrites) {
        EXPECT_EQ(write.turns, -1);
        // The writers get the transaction handed to them because their work ends after the command
        // has returned. All three must share one object for the rotation to be a single undo step.
        EXPECT_EQ(write.transaction, transactions[0]);
    }
    // The callbacks are played by hand: one success and then two failures. The step ends with the
    // last answer, whatever the results were, since finishing earlier would leave the remaining
    // image out of it.
    rotationWrites[0].done(std::nullopt);
    rotationWrites[1].done(std::string("disk full"));
    EXPECT_EQ(transactions[0]->finishes(), 0) << "one image is still being written";
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Rotation Failed");
    EXPECT_EQ(alerts[0].informative, "Could not rotate image: disk full");
    rotationWrites[2].done(std::string("disk full"));
    EXPECT_EQ(alerts.size(), 1u) << "one alert per command";
    EXPECT_EQ(transactions[0]->finishes(), 1);
}

TEST_F(GridCommandsTest, MenuRotationTurnsTheClickedImageAndAStaleCommandDoesNothing) {
    targets = urls(3);
    choose(menuFor(url(1)), "Rotate Clockwise");
    ASSERT_EQ(rotationWrites.size(), 1u);
    EXPECT_EQ(rotationWrites[0].url, url(1));
    EXPECT_EQ(rotationWrites[0].turns, 1);
    // Ends the first rotation, so that it is not still pending when the next command is tried.
    rotationWrites[0].done(std::nullopt);

    // The targets are still there, but the scope check now refuses them. The key counts as
    // consumed all the same, and the user gets no alert.
    scopeValid = false;
    EXPECT_TRUE(key(kGridKeyRightBracket, kGridModifierCommand));
    EXPECT_EQ(rotationWrites.size(), 1u);
    EXPECT_TRUE(alerts.empty());

    targets.clear();
    scopeValid = true;
    EXPECT_TRUE(key(kGridKeyRightBracket, kGridModifierCommand)) << "consumed without targets";
    EXPECT_EQ(rotationWrites.size(), 1u);
}

// MARK: develop and history

TEST_F(GridCommandsTest, ResetTransformationsAppliesTheNeutralRecordToTheClickedImage) {
    targets = urls(3);
    choose(menuFor(url(2)), "Reset Transformations");
    ASSERT_EQ(developApplies.size(), 1u);
    const auto expected = RawDevelopClipboard::Payload::fromJSON(SkiaGridCoordinator::kNeutralDevelopJSON);
    ASSERT_TRUE(expected);
    // Compared as JSON with sorted keys, so the order in which values are stored cannot make equal
    // records differ.
    EXPECT_EQ(developApplies[0].payload.sortedJSONData(), expected.value().sortedJSONData());
    EXPECT_EQ(developApplies[0].urls, std::vector<fs::path>{url(2)});
    EXPECT_EQ(developApplies[0].code, "APPLY_DEVELOP");
    EXPECT_EQ(developApplies[0].detail, "");
}

// A picture that is not flat, enough to be stored as a version's PNG thumbnail.
platform::Picture historySnapshot() {
    auto buffer = platform::PictureBuffer::allocate(4, 3, platform::PixelFormat::rgb8());
    // The values wrap around at 256: byte 12 is 240, and byte 13 would be 260 and becomes 4. The
    // picture still varies from pixel to pixel, which is what matters here.
    for (int i = 0; i < 4 * 3 * 3; ++i) buffer->data()[i] = std::uint8_t(i * 20);
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

TEST_F(GridCommandsTest, HistorySubmenuListsTheStoredVersionsNewestFirstWhenItOpens) {
    // The history keeps its state outside this fixture. It is reset here against what earlier
    // tests left and again at the end for those that follow.
    RawEditHistory::resetForTesting();
    // Atomic because the renderer is called off the main thread. The services capture it by
    // reference, so rendering has to be finished before this test returns.
    std::atomic<int> renders{0};
    RawEditHistoryServices historyServices;
    historyServices.renderHoverPreview = [&](const fs::path&, const RawDevelopClipboard::Payload&, int) {
        ++renders;
        // No picture comes back, so the test counts the requests without storing a new thumbnail.
        return std::optional<platform::Picture>();
    };
    RawEditHistory::setServices(historyServices);
    const auto waitForHistory = [] {
        // The history queue comes first, so that thumbnail work it hands over is already in line
        // when the second wait begins.
        RawEditHistory::queue()->sync([] {});
        RawEditHistory::thumbnailQueue()->sync([] {});
    };

    // A real image: thumbnails are only rendered for files that exist.
    test::TempDir folder;
    const fs::path image = folder / "photo.jpg";
    test::writeFile(image, "jpeg");
    SkiaGridRepresentable withImage = representable();
    withImage.items.push_back(BrowserItem::image(ImageFile(image, Date{})));
    coordinator->update(withImage);
    MainQueue::drain();

    GridMenu menu = menuFor(image);
    GridMenuItem* history = menu.item("History");
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(history->submenu);
    EXPECT_TRUE(history->submenu->items.empty()) << "filled only when it opens";
    // Does by hand what opening the submenu does. With nothing stored, the list still has three
    // rows: the current state, a separator and a disabled note.
    history->submenu->needsUpdate(*history->submenu);
    EXPECT_EQ(history->submenu->dump(), "Current [x] (disabled)\n---\nNo previous versions (disabled)\n");

    // An older version from another device with its thumbnail, a newer one of this device without.
    const Date saved = std::chrono::system_clock::from_time_t(1700000000);
    RawDevelopClipboard::Payload payload;
    payload.values[0] = 1.5;
    // Both versions are recorded on the history's own queue, and sync makes sure that they are
    // stored before versions() is asked. The second has neither an origin nor a snapshot, so its
    // menu line ends after the time and it has no thumbnail.
    RawEditHistory::queue()->sync([&] {
        RawEditHistory::record(image, saved, payload, std::string("Studio iMac"), historySnapshot());
        RawEditHistory::record(image, saved + std::chrono::minutes(1), payload, std::nullopt);
    });
    // Newest first: stored[0] is the version saved a minute later, and stored[1] the one with the
    // thumbnail.
    const auto stored = RawEditHistory::versions(image);
    ASSERT_EQ(stored.size(), 2u);
    ASSERT_TRUE(stored[1].thumbnailURL);

    {
        // 2023-11-14 22:13:20 UTC is 23:13 in Paris: the short date and time of the local zone.
        test::TimeZoneScope zone(test::kParisTZ);
        // Fixes the date to month/day/year whatever the machine's own locale is.
        test::LocaleScope locale(LC_TIME, "C");
        // Titles are made during this call, so the zone and locale need to hold only here and the
        // dump can follow outside. The refill has to replace the earlier rows, including the note
        // about no previous versions.
        history->submenu->needsUpdate(*history->submenu);
    }
    EXPECT_EQ(history->submenu->dump(),
              "Current [x] (disabled)\n---\n11/14/23 23:14\n11/14/23 23:13 \u2014 Studio iMac\n");
    // Rows 0 and 1 are the current state and the separator, so the stored versions begin at index
    // 2.
    const auto& items = history->submenu->items;
    EXPECT_EQ(items[2].representedURL, stored[0].url);
    EXPECT_FALSE(items[2].imageFile);
    EXPECT_EQ(items[3].representedURL, stored[1].url);
    EXPECT_EQ(items[3].imageFile, *stored[1].thumbnailURL);
    EXPECT_EQ(items[3].imageHeight, 28);
    // Opening queued the rendering of the one missing thumbnail.
    waitForHistory();
    EXPECT_EQ(renders, 1);
    RawEditHistory::resetForTesting();
}

class GridRevertTest : public GridCommandsTest {
protected:
    fs::path writeVersion(const std::optional<std::string>& origin) {
        RawEditHistory::StoredVersion version;
        version.savedAt = std::chrono::system_clock::from_time_t(1700000000);
        version.payload = RawDevelopClipboard::Payload::fromJSON(SkiaGridCoordinator::kNeutralDevelopJSON).value();
        // Differs from the neutral record, so the test can recognise this version when it is
        // handed on.
        version.payload.values[0] = 0.5;
        version.origin = origin;
        // The name is fixed, so a second call replaces the first version and returns the same
        // path. The file is written directly, without going through the history's own storage.
        const fs::path file = dir / "v.json";
        test::writeFile(file, version.encodedJSON().value());
        return file;
    }
    test::TempDir dir;
};

// The same action runs twice, first cancelled and then confirmed. A cancelled revert that still
// handed its version on would fulfil the promise early, and the confirmed one would then throw.
TEST_F(GridRevertTest, RevertAsksFirstAndHandsTheStoredVersionOn) {
    const fs::path file = writeVersion(std::nullopt);
    alertAnswer = 1;  // "Cancel"
    {
        // 2023-11-14 22:13:20 UTC is 14:13 in Los Angeles.
        test::TimeZoneScope zone(test::kLosAngelesTZ);
        test::LocaleScope locale(LC_TIME, "C");
        coordinator->historyRevertAction(url(0), file);
    }
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Revert to the version of 11/14/23 14:13?");
    EXPECT_EQ(alerts[0].informative, "The current develop settings will be replaced.");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Revert", "Cancel"}));

    alertAnswer = 0;
    const fs::path withOrigin = writeVersion("Laptop");
    coordinator->historyRevertAction(url(0), withOrigin);
    // This alert is built outside the zone and locale scopes, so its date depends on the machine
    // and only the origin is checked.
    EXPECT_NE(alerts[1].message.find(" by Laptop?"), std::string::npos);
    // get() blocks until revertHistory has been called, so the handover may come after the action
    // has returned.
    auto future = reverted.get_future();
    const auto [version, image] = future.get();
    EXPECT_EQ(image, url(0));
    EXPECT_DOUBLE_EQ(version.payload.values[0], 0.5);
}

// The open editor is noticed before the question is put: alertAnswer is 0 here, which would have
// confirmed a revert. The only alert is the refusal.
TEST_F(GridRevertTest, RevertRefusesAnImageOpenInAnEditorAndBeepsOnBadFiles) {
    const fs::path file = writeVersion(std::nullopt);
    openInEditor = true;
    coordinator->historyRevertAction(url(3), file);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Close the editor on this image first");
    EXPECT_EQ(alerts[0].informative,
              "a3.jpg is open in a develop editor, which owns its settings while it is up. Close it, then revert.");
    EXPECT_EQ(alerts[0].style, GridAlert::Style::informational);

    openInEditor = false;
    coordinator->historyRevertAction(url(3), dir / "missing.json");
    // Readable JSON, but not a complete version. Like the missing file above, it leads to a beep
    // and no question, so the number of alerts stays at one.
    test::writeFile(dir / "bad.json", "{\"savedAt\": 3}");
    coordinator->historyRevertAction(url(3), dir / "bad.json");
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(alerts.size(), 1u);
}

// MARK: menus

TEST_F(GridCommandsTest, FolderMenuHasShareItemsOnlyWhenThereAreAny) {
    // This fixture sets no folderShareMenuItems, and the menu then ends without a trailing
    // separator.
    EXPECT_EQ(menuFor("/photos/Trip").dump(), "Open\nShow in File Manager\n");
    choose(menuFor("/photos/Trip"), "Open");
    EXPECT_EQ(openedFolders, std::vector<fs::path>{"/photos/Trip"});
}

class GridSharedMenuTest : public GridCommandsTest {
protected:
    // These services are unset in the base fixture, whose menus therefore lack the share and
    // request items. Having both fixtures covers the menu with and without sharing.
    void extraServices(GridCommandServices& commands) override {
        commands.folderShareMenuItems = [](const fs::path&) {
            GridMenuItem share;
            share.title = "Share Folder\u2026";
            return std::vector<GridMenuItem>{share};
        };
        commands.canRequestOriginal = [](const fs::path&) { return true; };
        commands.anyInSharedFolder = [](const std::vector<fs::path>&) { return true; };
        commands.requestOriginals = [this](const std::vector<fs::path>& urls) { requested = urls; };
    }
    std::vector<fs::path> requested;
};

TEST_F(GridSharedMenuTest, FolderMenuPutsTheShareItemsAfterASeparator) {
    EXPECT_EQ(menuFor("/photos/Trip").dump(), "Open\nShow in File Manager\n---\nShare Folder\u2026\n");
}

TEST_F(GridSharedMenuTest, ImageMenuDumpWithRatingLabelAndOriginals) {
    ratingService.ratings[url(0)] = 3;
    // The menu finds Purple despite the capitals, the spaces and the other name.
    ratingService.labels[url(0)] = " VIOLET ";
    targets = {url(0), url(1), url(2)};
    const GridMenu menu = menuFor(url(0));
    // The dump fixes the order, the separators, the ticks and the shortcuts in one comparison, so
    // a new menu item has to be added here too. Red to Blue show the keys 6 to 9, and Purple has
    // none. The request and send titles are plural because the clicked image belongs to three
    // targets.
    EXPECT_EQ(menu.dump(),
              "Edit\nEdit (LibRaw Engine)\nHistory\n---\nPublish Online\u2026\n"
              "Request Originals from the Other Computer\nSend Originals to Cloud Share\n---\n"
              "Show in File Manager\nRename\u2026\nOpen in Retouch Atelier\nOpen in Photoshop\n---\n"
              "Rotate Clockwise\nRotate Counter-Clockwise\n---\nReset Transformations\n---\n"
              "\u2605\n\u2605\u2605\n\u2605\u2605\u2605 [x]\n\u2605\u2605\u2605\u2605\n\u2605\u2605\u2605\u2605\u2605\n"
              "No Rating\n---\nColor Label\n"
              "  Red \u23286\n  Yellow \u23287\n  Green \u23288\n  Blue \u23289\n  Purple [x]\n  ---\n  None\n");
    // The tag carries the number of stars, so the rating need not be read back from the title.
    EXPECT_EQ(menu.item("\u2605\u2605\u2605")->tag, 3);
    EXPECT_EQ(menu.item("Request Originals from the Other Computer")->titleColor, 0xFFC66633u);
    EXPECT_TRUE(menu.item("Color Label")->submenu->item("Red")->swatchColor);

    choose(menu, "Request Originals from the Other Computer");
    EXPECT_EQ(requested, targets);

    // Outside the multi-selection: singular titles, and that image alone.
    const GridMenu single = menuFor(url(7));
    EXPECT_NE(single.item("Request Original from the Other Computer"), nullptr);
    EXPECT_NE(single.item("Send Original to Cloud Share"), nullptr);
    // a7.jpg has no entry in the rating service. Absence is shown as a tick on No Rating and on
    // None, not as a menu without ticks.
    EXPECT_TRUE(single.item("No Rating")->checked);
    EXPECT_TRUE(single.item("Color Label")->submenu->item("None")->checked);
    choose(single, "Request Original from the Other Computer");
    EXPECT_EQ(requested, std::vector<fs::path>{url(7)});
}

TEST_F(GridCommandsTest, PublishedImageOffersItsWebPageAndUnknownLabelsCountAsNone) {
    published.paths.insert(url(4).string());
    // The set was changed after the coordinator had been built, so it has to be told before its
    // menus can offer the web page.
    coordinator->webPublishedPhotosChanged();
    // A label outside the five menu colours ticks None, although the image does have a label text.
    ratingService.labels[url(4)] = "Magenta";
    const GridMenu menu = menuFor(url(4));
    EXPECT_NE(menu.item("Open Web Page"), nullptr);
    EXPECT_NE(menu.item("Copy Web Link"), nullptr);
    EXPECT_EQ(menuFor(url(5)).item("Open Web Page"), nullptr);
    EXPECT_TRUE(menu.item("Color Label")->submenu->item("None")->checked);
    // canRequestOriginal is not set in this fixture, so the item is left out.
    EXPECT_EQ(menu.item("Request Original from the Other Computer"), nullptr);
    choose(menu, "Open Web Page");
    EXPECT_EQ(beeps, 1) << "no publishing in this build";
}

// MARK: keys and delegate callbacks

TEST_F(GridCommandsTest, ZoomKeysStepAndBeepOnceAtTheLimit) {
    // 1024 is the upper limit, so the next step up cannot enlarge anything. The key is still
    // consumed and the beep tells the user why nothing happens.
    view->setThumbnailSize(1024);
    EXPECT_TRUE(key(kGridKeyEqual, kGridModifierCommand));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(key(kGridKeyKeypadPlus, kGridModifierControl, true));
    EXPECT_EQ(beeps, 1) << "silent on auto-repeat";
    EXPECT_TRUE(key(kGridKeyMinus, kGridModifierCommand));
    // One step down multiplies by two thirds: 1024 becomes about 682.67. The target size is
    // checked because it is known at once, without moving the test's clock forward.
    EXPECT_NEAR(view->zoomTargetSize(), 1024 * 2.0 / 3.0, 0.01);
    EXPECT_FALSE(key(kGridKeyEqual)) << "no modifier: not a zoom";
}

TEST_F(GridCommandsTest, KeyTableRoutesParentRenameAndTrash) {
    EXPECT_TRUE(key(kGridKeyUpArrow, kGridModifierCommand));
    EXPECT_EQ(parentCalls, 1);

    // F2 is consumed even with a folder selected, but only an image can be renamed, so it beeps.
    // With Command held, the same key is not consumed at all.
    view->setSelectedItemID(BrowserItem::folder("/photos/Trip").id());
    EXPECT_TRUE(key(kGridKeyF2));
    EXPECT_EQ(beeps, 1) << "no image selected";
    view->setSelectedItemID(BrowserItem::image(ImageFile(url(2), Date{})).id());
    EXPECT_TRUE(key(kGridKeyF2));
    EXPECT_EQ(renamed, std::vector<fs::path>{url(2)});
    EXPECT_FALSE(key(kGridKeyF2, kGridModifierCommand));

    // The Trash key and Delete trash alone; with a modifier they are meant for something else.
    EXPECT_TRUE(key(kGridKeyBackslash));
    EXPECT_TRUE(key(kGridKeyForwardDelete));
    EXPECT_EQ(trashes, 2);
    const std::uint64_t chords[] = {kGridModifierCommand, kGridModifierShift, kGridModifierOption, kGridModifierControl,
                                    kGridModifierCommand | kGridModifierOption};
    // Each modifier is tried alone and one pair together, since a single chord that slipped
    // through would move files to the Trash. The count of 2 after the loop confirms that none did.
    for (const std::uint64_t modifiers : chords) {
        EXPECT_FALSE(key(kGridKeyBackslash, modifiers)) << modifiers;
        EXPECT_FALSE(key(kGridKeyForwardDelete, modifiers)) << modifiers;
    }
    EXPECT_EQ(trashes, 2);
    EXPECT_FALSE(key(kGridKey3, kGridModifierOption)) << "digits with Option are the grid's";
    EXPECT_FALSE(key(kGridKeyReturn));
    EXPECT_TRUE(ratingService.taken().empty());
}

TEST_F(GridCommandsTest, SelectionCallbacksMapToTheBrowsersSelection) {
    // A null item means that nothing is selected any more.
    coordinator->gridViewSelectionChanged(*view, nullptr);
    EXPECT_EQ(clears, 1);

    const auto id = [](int i) { return BrowserItem::image(ImageFile(url(i), Date{})).id(); };
    // A single image is reported as an empty multi-selection, which keeps it apart from a real
    // group.
    coordinator->gridViewMultiSelectionChanged(*view, {id(3)});
    // The folder between the two images is dropped. a3.jpg stays before a1.jpg, so the list is not
    // sorted back into grid order.
    coordinator->gridViewMultiSelectionChanged(*view, {id(3), BrowserItem::folder("/photos/Trip").id(), id(1)});
    ASSERT_EQ(multiSelections.size(), 2u);
    EXPECT_TRUE(multiSelections[0].empty()) << "one image is no multi-selection";
    EXPECT_EQ(multiSelections[1], (std::vector<fs::path>{url(3), url(1)})) << "in the order received";
}

TEST_F(GridCommandsTest, SizeChangeIsBoundOnTheNextTurn) {
    coordinator->gridViewThumbnailSizeChanged(*view, 320);
    // The callback only posts the new size, so the bound value is still the initial 200 until the
    // main queue runs.
    EXPECT_EQ(boundThumb, 200);
    MainQueue::drain();
    EXPECT_EQ(boundThumb, 320);
}

}  // namespace
}  // namespace vt
