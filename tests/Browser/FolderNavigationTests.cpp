// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderModelFixture.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Files/Paths.h"
#include "Utils/Security/VTSecurityScope.h"

#include <chrono>

using namespace vt;
using platform::MainQueue;
using test::names;
namespace fs = std::filesystem;

namespace {

using Paths = std::vector<fs::path>;

// Checks moving between folders: history, the enclosing folder, unavailable volumes, restoring the
// last folder and following a folder that was moved. Tests build small folder trees, navigate the
// model and drain the main queue so that scans finish, then compare the two history lists, the
// open folder, the folder to select and the recorded service calls. The last open folder is kept
// in the process-wide defaults rather than in the fixture's own, so its key is cleared before and
// after each test. Tests about carried selections also replace the clock, so that time passes only
// when they advance it.
class FolderNavigationTest : public test::FolderModelTest {
protected:
    FolderNavigationTest() { platform::UserDefaults::standard().remove(FolderManager::lastDirectoryKey); }
    ~FolderNavigationTest() override { platform::UserDefaults::standard().remove(FolderManager::lastDirectoryKey); }

    static std::optional<std::string> storedLastDirectory() {
        return VTSecurityScope::loadBookmarkRecord(FolderManager::lastDirectoryKey).path;
    }
};

}  // namespace

TEST_F(FolderNavigationTest, BackAndForwardMoveBetweenTheTwoLists) {
    const auto a = makeFolder("A"), b = makeFolder("B"), c = makeFolder("C");
    // Backdated so that reopening C below finds a folder that has not changed recently; writing
    // new.jpg later renews the date.
    test::setModificationDate(c, platform::Clock::current().now() - std::chrono::hours(1));
    open(a);
    open(b);
    open(c);
    // The open folder is not part of its own history, so with C open only A and B are listed.
    EXPECT_EQ(model->navigationHistory(), (Paths{a, b}));
    EXPECT_TRUE(model->navigationForward().empty());
    // Baselines are taken after the three opens, so the checks below see only what the back and
    // forward moves cause.
    const auto scans = model->scanCounter();
    const int watched = model->monitoredFileDescriptor();
    calls.clear();

    struct Step {
        void (FolderManager::*move)();
        fs::path current;
        Paths back;
        Paths forward;
        // Going back marks the folder just left, so it can be found in the listing; going forward
        // marks the folder arrived at.
        fs::path folderToSelect;
    };
    // Both lists grow at the end and are taken from the end. Going back from C and then B leaves
    // {C, B} in forward, so the first step forward returns to B.
    const Step steps[] = {
        {&FolderManager::goBack, b, {a}, {c}, c},
        {&FolderManager::goBack, a, {}, {c, b}, b},
        {&FolderManager::goBack, a, {}, {c, b}, b},  // nothing left: nothing happens
        {&FolderManager::goForward, b, {a}, {c}, b},
        {&FolderManager::goForward, c, {a, b}, {}, c},
    };
    for (const Step& step : steps) {
        (model.get()->*step.move)();
        MainQueue::drain();
        EXPECT_EQ(model->currentDirectory().get(), step.current);
        EXPECT_EQ(model->navigationHistory(), step.back);
        EXPECT_EQ(model->navigationForward(), step.forward);
        EXPECT_EQ(model->folderToSelect().get(), step.folderToSelect);
    }
    // Each move rescanned; none saved the last folder, moved the watch or touched the caches.
    EXPECT_EQ(model->scanCounter(), scans + 4);
    for (const char* service : {"setPriorityDirectory", "cancelQueuedPrefetch", "scheduleFolderPreviewCrawl"})
        EXPECT_TRUE(callsTo(service).empty()) << service;
    EXPECT_EQ(model->monitoredFileDescriptor(), watched);
    EXPECT_EQ(storedLastDirectory(), c.string());

    // The open folder again: pushed once more, forward emptied; alike whether its listing is
    // still current (C unchanged for an hour) or it has just changed and is listed again.
    open(c);
    EXPECT_EQ(model->navigationHistory(), (Paths{a, b, c}));
    test::writeFile(c / "new.jpg", "x");
    open(c);
    EXPECT_EQ(model->navigationHistory(), (Paths{a, b, c, c}));
}

// The sidecar watching of what the browser showed ends when it shows another folder, by any
// way of moving; an image shown alone is shown from its folder.
TEST_F(FolderNavigationTest, TheSidecarWatchingOfAFolderLeftIsReleased) {
    const auto a = makeFolder("A", {"x.jpg", "Sub/"}), b = makeFolder("B");
    const auto sub = a / "Sub";
    using Releases = std::vector<std::pair<fs::path, fs::path>>;
    open(a);
    // The first folder opened replaces nothing, so there is no watching to release.
    EXPECT_TRUE(releasedWatches.empty());
    open(sub);
    model->goBack();
    MainQueue::drain();
    open(a / "x.jpg");  // alone, from A: nothing left
    open(a);
    open(b);
    open(dir / "Gone");  // nothing there: opened like a folder
    // Each pair is the folder left and the folder shown. Opening x.jpg and then A adds no pair,
    // because the folder stays A throughout.
    EXPECT_EQ(releasedWatches, (Releases{{a, sub}, {sub, a}, {a, b}, {b, dir / "Gone"}}));
}

TEST_F(FolderNavigationTest, TheEnclosingFolderIsOpenedUnlessItIsTheRoot) {
    const auto child = makeFolder("Parent/Child", {"a.jpg"});
    open(child);
    EXPECT_TRUE(model->canGoToParent());
    model->goToParentFolder();
    MainQueue::drain();
    EXPECT_EQ(model->currentDirectory().get(), dir / "Parent");
    EXPECT_EQ(model->folderToSelect().get(), child);
    // A folder without images still lists its subfolders as items.
    EXPECT_EQ(names(model->currentItems().get()), (std::vector<std::string>{"Child"}));

    struct Case {
        std::optional<fs::path> current;
        bool canGo;
        std::optional<fs::path> opened;  // by goToParentFolder
    };
    // /Volumes is refused because its parent is the root, and the root because it has no parent to
    // move to.
    const Case cases[] = {
        {fs::path("/Volumes/Card/DCIM"), true, fs::path("/Volumes/Card")},
        {fs::path("/Volumes"), false, std::nullopt},
        {fs::path("/"), false, std::nullopt},
        {std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current ? c.current->string() : "nothing open");
        // Set directly rather than navigated to, so these paths need not exist on the machine
        // running the test.
        model->currentDirectory().set(c.current);
        EXPECT_EQ(model->canGoToParent(), c.canGo);
        model->goToParentFolder();
        // A refused move leaves the open folder as it was, including when none is open.
        EXPECT_EQ(model->currentDirectory().get(), c.opened ? c.opened : c.current);
        if (c.opened) {
            EXPECT_EQ(model->folderToSelect().get(), c.current);
        }
    }
}

TEST_F(FolderNavigationTest, AFolderOnAnUnmountedVolumeIsShownEmptyWithoutAScan) {
    const auto here = makeFolder("Here", {"a.jpg"});
    open(here);
    const auto scans = model->scanCounter();
    calls.clear();

    // A path below /Volumes whose volume is absent counts as unmounted, unlike a missing path
    // elsewhere, which is opened and scanned.
    const fs::path away("/Volumes/NoSuchCard/DCIM");
    model->navigateTo(away, away / "100");
    MainQueue::drain();
    EXPECT_EQ(model->currentDirectory().get(), away);
    EXPECT_EQ(model->folderToSelect().get(), away / "100");
    EXPECT_FALSE(model->currentDirectoryIsAvailable().get());
    EXPECT_TRUE(model->currentItems()->empty());
    EXPECT_TRUE(model->allImages()->empty());
    EXPECT_TRUE(model->filteredItems()->empty());
    // The move still counts as navigation, so going back can return to the folder that was left.
    EXPECT_EQ(model->navigationHistory(), (Paths{here}));
    EXPECT_EQ(model->scanCounter(), scans);
    EXPECT_FALSE(model->isMonitoringDirectory());
    // An unavailable folder is not saved, so the stored folder remains the last one that could be
    // opened.
    EXPECT_EQ(storedLastDirectory(), here.string());
    EXPECT_TRUE(calls.empty());

    model->refreshCurrentDirectory();  // still unavailable: nothing scanned
    MainQueue::drain();
    EXPECT_EQ(model->scanCounter(), scans);

    // Going back scans the folder afresh, which restores both the availability flag and the items
    // emptied above.
    model->goBack();
    MainQueue::drain();
    EXPECT_TRUE(model->currentDirectoryIsAvailable().get());
    EXPECT_EQ(names(model->currentItems().get()), (std::vector<std::string>{"a.jpg"}));
}

TEST_F(FolderNavigationTest, RestoringOpensTheLastFolderOnceElseAFallback) {
    const auto saved = makeFolder("Saved");
    const auto pictures = platform::Paths::pictures();
    // The fallback has to exist for the cases whose stored folder cannot be used.
    fs::create_directories(pictures);

    struct Case {
        std::string stored;  // empty: nothing stored
        fs::path opened;
        bool recordKept;
    };
    // A deleted folder falls back and loses its record. One on an unplugged volume is opened as it
    // stands and keeps its record, since the volume may come back.
    const Case cases[] = {
        {saved.string(), saved, true},
        {(dir / "Deleted").string(), pictures, false},
        {"/Volumes/Unplugged/Shoot", "/Volumes/Unplugged/Shoot", true},
        {"", pictures, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A model restores once in its lifetime, so each case needs a new one.
        auto fresh = FolderManager::make(*selection, sortStore, *warmer);
        auto& defaults = platform::UserDefaults::standard();
        defaults.remove(FolderManager::lastDirectoryKey);
        // Written as the map that a saved record uses, with just the path entry filled in.
        if (!c.stored.empty()) defaults.set(FolderManager::lastDirectoryKey, Value(ValueMap{{"path", Value(c.stored)}}));

        fresh->restoreLastDirectory();
        MainQueue::drain();
        EXPECT_TRUE(fresh->hasRestoredLastDirectory());
        EXPECT_EQ(fresh->currentDirectory().get(), c.opened);
        // A record that fails is replaced by the fallback's, which was opened and saved.
        EXPECT_EQ(storedLastDirectory(), c.recordKept ? c.stored : pictures.string());

        fresh->navigateTo(saved);
        fresh->restoreLastDirectory();  // a second window: ignored
        EXPECT_EQ(fresh->currentDirectory().get(), saved);
        // Finishes the queued work before this round's model goes out of scope and the next case
        // rewrites the stored folder.
        MainQueue::drain();
    }
}

TEST_F(FolderNavigationTest, APathWhereNothingExistsIsOpenedLikeAFolder) {
    const fs::path missing = dir / "NotYet";
    open(missing);
    EXPECT_EQ(model->currentDirectory().get(), missing);
    EXPECT_EQ(storedLastDirectory(), missing.string());
    // The path is scanned although nothing is there, but there is no folder to watch for changes.
    EXPECT_EQ(model->scanCounter(), 1);
    EXPECT_FALSE(model->isMonitoringDirectory());
}

TEST_F(FolderNavigationTest, FollowingAMovedFolderRemapsHistoryOpenFolderAndSelection) {
    test::ManualClockScope clock;
    // Not created on disk: only the new location exists, as it does after a move.
    const fs::path oldRoot = dir / "a" / "b";
    // makeFolder returns c/b/d, and its parent c/b is the new root. The open folder's last
    // component, d, is therefore the same on both sides.
    const fs::path newRoot = makeFolder("c/b/d", {"img.jpg", "other.jpg"}).parent_path();
    const fs::path outside = makeFolder("x");
    // Shares the leading text "a/b" with the moved folder without lying inside it. Matching on
    // text instead of whole components would rewrite it wrongly.
    model->navigateTo(dir / "a" / "bx");
    model->navigateTo(oldRoot);
    model->navigateTo(outside);
    model->navigateTo(oldRoot / "d", oldRoot / "d" / "sub");
    MainQueue::drain();
    selection->selectImage(oldRoot / "d" / "img.jpg");
    // One image inside the moved folder and one outside, so that only the first path may be
    // rewritten.
    selection->multiSelectedImageURLs().set({oldRoot / "d" / "img.jpg", outside / "kept.jpg"});

    // Returns true because the open folder lies inside the moved one. The trailing separator on
    // the new root must not end up in the rewritten paths.
    ASSERT_TRUE(model->followMovedFolder(oldRoot, newRoot / ""));
    EXPECT_EQ(model->navigationHistory(), (Paths{dir / "a" / "bx", newRoot, outside}));
    EXPECT_EQ(model->currentDirectory().get(), newRoot / "d");
    EXPECT_EQ(model->folderToSelect().get(), newRoot / "d" / "sub");
    // The stored folder follows the move as well, so a later restore would not look for the old
    // location.
    EXPECT_EQ(storedLastDirectory(), (newRoot / "d").string());
    EXPECT_TRUE(model->isMonitoringDirectory());
    ASSERT_TRUE(model->movedSelection().has_value());

    // Listing the moved folder selects the image again, also over a selection change that
    // the listing causes; 0.4 s later the carried selection is dropped.
    selection->selectImage(std::nullopt);
    MainQueue::drain();
    EXPECT_EQ(selection->selectedImageURL().get(), newRoot / "d" / "img.jpg");
    EXPECT_EQ(selection->multiSelectedImageURLs().get(), (Paths{newRoot / "d" / "img.jpg", outside / "kept.jpg"}));
    EXPECT_TRUE(model->movedSelection().has_value());
    // The selection is kept for this short time after being applied, so that a late change can
    // still be corrected, and the timer then clears it.
    clock.advance(FolderManager::movedSelectionLateApplySeconds);
    EXPECT_FALSE(model->movedSelection().has_value());

    // A move that does not contain the open folder rewrites the lists only.
    EXPECT_FALSE(model->followMovedFolder(dir / "a" / "bx", dir / "y"));
    EXPECT_EQ(model->navigationHistory(), (Paths{dir / "y", newRoot, outside}));
    EXPECT_EQ(model->currentDirectory().get(), newRoot / "d");
    // Equal paths change nothing at all.
    EXPECT_FALSE(model->followMovedFolder(dir / "y", dir / "y" / "."));
    EXPECT_EQ(model->navigationHistory(), (Paths{dir / "y", newRoot, outside}));
}

TEST_F(FolderNavigationTest, ASelectionCarriedTooLongIsDroppedUnapplied) {
    test::ManualClockScope clock;
    const fs::path moved = makeFolder("Moved", {"img.jpg"});
    {
        // Holds back the listing of the moved folder, so that the clock can pass the limit before
        // the selection could be applied. The gate also opens when destroyed, so a failed
        // assertion does not leave the queue blocked.
        ScanGate gate(*model);
        model->navigateTo(dir / "Before");
        selection->selectImage(dir / "Before" / "img.jpg");
        ASSERT_TRUE(model->followMovedFolder(dir / "Before", moved));
        // Clears the selection, so that a carried one being applied after all would show up in the
        // final check.
        selection->selectImage(std::nullopt);
        // One second beyond the lifetime, while the listing is still waiting.
        clock.clock().advance(platform::Duration(FolderManager::movedSelectionLifetimeSeconds + 1));
        // Opened before the drain, because the scans queued behind the gate cannot run until then.
        gate.release();
        MainQueue::drain();
    }
    EXPECT_FALSE(model->movedSelection().has_value());
    EXPECT_FALSE(selection->selectedImageURL()->has_value());
}
