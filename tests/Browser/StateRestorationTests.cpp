// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/StateRestoration.h"

#include "Browser/Window/NewContentModel.h"
#include "Browser/Window/WindowTrace.h"
#include "FolderModelFixture.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Utils/Logging/FileLogger.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt::test {
namespace {

using platform::MainQueue;

// Puts the restoration on top of a window model, with a manual clock in most tests. Restoration
// runs in timed steps after the first scan, so tests first scan without moving the clock and then
// advance it past one step at a time.
class StateRestorationTest : public FolderModelTest {
protected:
    StateRestorationTest() {
        window_trace::setSinkForTesting([this](const std::string& line) { traces.push_back(line); });
        NewContentModel::Services services;
        services.center = &center;
        // Drops work meant for the utility queue, as these tests need none of its results.
        services.onUtilityQueue = [](std::function<void()>) {};
        window = std::make_unique<NewContentModel>(*model, *selection, services);
    }
    ~StateRestorationTest() override {
        // The restoration goes first; the drain then runs the blocks still queued while the window
        // exists. The window follows, and the sink last, so lines traced on the way out still
        // reach the vector.
        restoration.reset();
        MainQueue::drain();
        window.reset();
        window_trace::setSinkForTesting({});
    }

    // Called by the tests and not by the constructor, so that they can put saved offsets,
    // selections or folders in place first.
    void install() { restoration = StateRestoration::install(*window, defaults, marker); }

    // Opens the folder and lets its scan finish, without moving the clock.
    void openAndScan(const URL& folder) {
        model->navigateTo(folder);
        MainQueue::drain();
    }

    std::optional<double> storedOffset() const {
        // The key is looked up first, so that a missing offset is not confused with a stored 0.
        if (!defaults.object(FolderManager::lastScrollOffsetKey)) return std::nullopt;
        return defaults.doubleValue(FolderManager::lastScrollOffsetKey);
    }

    // Matches whole lines, including the leading spaces and arrows, so a changed trace text fails
    // these tests.
    bool traced(const std::string& line) const { return std::find(traces.begin(), traces.end(), line) != traces.end(); }

    const URL marker = dir / "support" / RestorationCrashGuard::markerFileName;
    platform::NotificationCenter center;
    std::unique_ptr<NewContentModel> window;
    std::shared_ptr<StateRestoration> restoration;
    std::vector<std::string> traces;
};

TEST_F(StateRestorationTest, FirstLaunchSelectsTheFirstFolderTileAndClearsTheMarkerAfterRestoration) {
    ManualClockScope clock;
    const URL shoot = makeFolder("Shoot", {"Sub/", "a.jpg"});
    install();
    openAndScan(shoot);
    // The scan alone ends the initial launch. The restoration steps are still to come, and
    // auto-scroll is not yet held off.
    EXPECT_TRUE(window->isInitialLaunch().get() == false);
    EXPECT_FALSE(window->disableAutoScroll().get());

    // The steps below add up: 0.21 s passes the offset step, 0.26 s the selection, 0.36 s the end
    // of restoration and 0.41 s the clearing of folderToSelect.
    clock.advance(0.21);  // offset step: nothing saved, auto-scroll held off
    EXPECT_EQ(window->scrollOffset().get(), 0);
    EXPECT_TRUE(window->disableAutoScroll().get());
    clock.advance(0.05);  // selection step: nothing saved, the first item is a folder
    EXPECT_EQ(selection->selectedFolderURL().get(), shoot / "Sub");
    EXPECT_EQ(model->folderToSelect().get(), shoot / "Sub");
    clock.advance(0.1);  // restoration over
    EXPECT_FALSE(window->disableAutoScroll().get());
    EXPECT_EQ(model->folderToSelect().get(), shoot / "Sub");
    clock.advance(0.05);
    EXPECT_EQ(model->folderToSelect().get(), std::nullopt);
    EXPECT_EQ(storedOffset(), std::nullopt) << "no scrolling, nothing written";
    EXPECT_TRUE(traced("   → No saved selection, calling autoSelectFirstItem"));
    EXPECT_TRUE(traced("   → Selecting first folder: 'Sub'"));
    EXPECT_TRUE(traced("   → Scan completed, resetting folderToSelect 'Sub' to nil"));
}

TEST_F(StateRestorationTest, SavedOffsetAndSelectionComeBackOnceAndAnotherFolderResetsTheOffset) {
    ManualClockScope clock;
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.jpg"});
    const URL other = makeFolder("Other", {"c.jpg"});
    // Both the offset and the selection have to be stored before install and the first scan, since
    // restoration runs once per launch.
    defaults.set(FolderManager::lastScrollOffsetKey, Value(1500.0));
    selection->selectImage(shoot / "b.jpg");
    install();
    openAndScan(shoot);
    // Past the 0.36 s that the restoration steps take.
    clock.advance(0.4);
    EXPECT_EQ(window->scrollOffset().get(), 1500);
    EXPECT_EQ(selection->selectedImageURL().get(), shoot / "b.jpg") << "the saved selection survives the launch";
    EXPECT_TRUE(traced("   → Restoring scroll offset: 1500.0"));
    EXPECT_TRUE(traced("✅ Selection restored from SelectionManager"));
    // Long enough for a delayed write of the offset to have happened; the stored value must still
    // be the restored one.
    clock.advance(0.6);
    EXPECT_EQ(storedOffset(), 1500);

    // Later folders start at the top; 0 is stored 0.5 s later.
    openAndScan(other);
    MainQueue::drain();
    EXPECT_EQ(window->scrollOffset().get(), 0);
    // The 0 is written after half a second: 0.45 s is short of that and still shows 1500, while
    // the next 0.1 s makes 0.55 s.
    clock.advance(0.45);
    EXPECT_EQ(storedOffset(), 1500);
    clock.advance(0.1);
    EXPECT_EQ(storedOffset(), 0);
    EXPECT_EQ(window->scrollOffset().get(), 0) << "restored once per launch only";
}

TEST_F(StateRestorationTest, OnlyAScrollPositionHeldForHalfASecondIsWritten) {
    ManualClockScope clock;
    install();
    // Each offset is held for 0.3 s, and the next change starts the wait afresh. So 0.9 s go by in
    // all without a write.
    for (double offset : {100.0, 250.0, 400.0}) {
        window->scrollOffset().set(offset);
        clock.advance(0.3);
        EXPECT_EQ(storedOffset(), std::nullopt) << offset;
    }
    window->scrollOffset().set(400.0);  // the same value again is not a change
    // 400 was first set 0.3 s earlier, and setting it again does not restart the wait. 0.3 + 0.19
    // makes 0.49 s, still too short; another 0.02 s makes 0.51 s and writes it.
    clock.advance(0.19);
    EXPECT_EQ(storedOffset(), std::nullopt);
    clock.advance(0.02);
    EXPECT_EQ(storedOffset(), 400);
}

TEST_F(StateRestorationTest, AutoSelectionKeepsAValidSelectionAndFollowsTheFolderModel) {
    ManualClockScope clock;
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.jpg", "Sub/"});
    const URL empty = makeFolder("Empty");
    install();
    openAndScan(shoot);
    // Lets the launch restoration finish, so that its selection step cannot override the choice
    // made next.
    clock.advance(0.5);
    selection->selectImage(shoot / "b.jpg");

    // A rescan keeps a selection that is still listed.
    model->refreshCurrentDirectory();
    MainQueue::drain();
    // Called directly on top of the rescan: with b.jpg still listed, it has to leave the selection
    // alone.
    restoration->autoSelectFirstItem();
    MainQueue::drain();
    EXPECT_TRUE(restoration->hasValidSelection());
    EXPECT_EQ(selection->selectedImageURL().get(), shoot / "b.jpg");

    // Going up selects the folder we came from, not the first item.
    openAndScan(shoot / "Sub");
    clock.advance(0.1);
    model->goToParentFolder();
    MainQueue::drain();
    EXPECT_TRUE(traced("   → NOT calling autoSelectFirstItem because folderToSelect is set"));
    // Either trace will do: the automatic selection may meet folderToSelect while it is set, or
    // the end of the scan may announce its reset.
    EXPECT_TRUE(traced("   → Skipping: folderToSelect is set to 'Sub'") ||
                traced("   → Scan completed, resetting folderToSelect 'Sub' to nil"));
    clock.advance(0.06);  // cleared 0.05 s after the scan
    EXPECT_EQ(model->folderToSelect().get(), std::nullopt);

    // Nothing to select in an empty folder.
    openAndScan(empty);
    clock.advance(0.1);
    EXPECT_EQ(selection->selectedImageURL().get(), std::nullopt);
    // Calls the selection directly as well, so the empty list is handled there and not just by the
    // steps leading to it.
    restoration->selectFirstItem();
    EXPECT_EQ(selection->selectedFolderURL().get(), std::nullopt);
}

// The change of folder is announced before the new folder is listed: the choice waits for
// the new folder's items instead of judging the old folder's.
TEST_F(StateRestorationTest, OpeningAnotherFolderSelectsItsFirstPhoto) {
    ManualClockScope clock;
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.jpg"});
    const URL other = makeFolder("Other", {"c.jpg", "d.jpg"});
    install();
    openAndScan(shoot);
    clock.advance(0.5);
    // b.jpg is valid in the old folder. Judged against the old list it would be kept, and c.jpg
    // would not be selected.
    selection->selectImage(shoot / "b.jpg");

    openAndScan(other);
    clock.advance(0.1);
    EXPECT_EQ(selection->selectedImageURL().get(), other / "c.jpg");
}

TEST_F(StateRestorationTest, ShowingTheWindowReopensTheLastFolderOnTheNextTurn) {
    ManualClockScope clock;
    const URL shoot = makeFolder("Shoot", {"a.jpg"});
    // Stored before install, as a previous run would have left it.
    model->saveLastDirectory(shoot);
    install();
    restoration->viewDidAppear();
    // Showing the window just schedules the reopening; the drain below carries it out.
    EXPECT_FALSE(model->hasRestoredLastDirectory());
    MainQueue::drain();
    EXPECT_EQ(model->currentDirectory().get(), shoot);
    clock.advance(0.5);
    EXPECT_EQ(selection->selectedImageURL().get(), shoot / "a.jpg");
}

TEST_F(StateRestorationTest, TheCrashGuardStandsFromTheInitialRestorationUntilItHasSettled) {
    ManualClockScope clock;
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.jpg"});
    const URL other = makeFolder("Other", {"c.jpg"});
    defaults.set(FolderManager::lastScrollOffsetKey, Value(1500.0));
    install();
    // Installing creates no marker. It appears with the first scan, before any stored state is
    // applied.
    EXPECT_FALSE(std::filesystem::exists(marker));
    openAndScan(shoot);
    EXPECT_TRUE(std::filesystem::exists(marker)) << "on disk before the stored offset is read";
    // Covers the three timed steps. The marker must outlast them by the settling time, so that a
    // crash while the grid reacts is still noticed at the next launch.
    clock.advance(0.36);  // offset, selection, restoration complete
    EXPECT_EQ(window->scrollOffset().get(), 1500);
    EXPECT_TRUE(traced("   → State restoration complete, re-enabled auto-scroll"));
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the grid reacts to the restored state on later turns";
    clock.advance(StateRestoration::crashGuardSettleSeconds);
    EXPECT_FALSE(std::filesystem::exists(marker));

    // Later scans restore nothing and set no marker.
    openAndScan(other);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(StateRestorationTest, AWindowClosedWhileRestoringLeavesNoCrashMarker) {
    ManualClockScope clock;
    install();
    openAndScan(makeFolder("Shoot", {"a.jpg"}));
    ASSERT_TRUE(std::filesystem::exists(marker));
    // The clock has not moved, so every timed step is still pending. Destroying the restoration
    // has to remove the marker itself, or a normal quit would look like a crash at the next
    // launch.
    restoration.reset();  // the window goes with the quit
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(StateRestorationTest, ALaunchAfterACrashDuringRestorationForgetsTheStoredOffsetAndSelection) {
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.jpg", "Sub/"});
    // Writes the keys directly, which allows an image and a folder to be stored together. It is
    // used again at the end to set up the launch after the recovery.
    const auto storeState = [&] {
        defaults.set(FolderManager::lastScrollOffsetKey, Value(1500.0));
        defaults.set(SelectionManager::userDefaultsKey, Value((shoot / "b.jpg").string()));
        defaults.set(SelectionManager::folderDefaultsKey, Value((shoot / "Sub").string()));
    };

    // A launch after a clean one keeps everything.
    storeState();
    EXPECT_FALSE(RestorationCrashGuard::recoverAtLaunch(defaults, marker));
    EXPECT_EQ(storedOffset(), 1500);
    // A new manager reads the stored keys, which shows that the selection can still be restored
    // and was not just left in the defaults.
    EXPECT_TRUE(SelectionManager::make(defaults)->selectedImageURL().get());

    // The previous launch died with the marker standing.
    test::writeFile(marker, "");
    EXPECT_TRUE(RestorationCrashGuard::recoverAtLaunch(defaults, marker));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(storedOffset(), std::nullopt);
    // Made after the recovery, so it sees what the next launch would. Both b.jpg and Sub still
    // exist on disk, so an empty selection means the keys were removed and not that the paths
    // failed a check.
    const auto restored = SelectionManager::make(defaults);
    EXPECT_EQ(restored->selectedImageURL().get(), std::nullopt);
    EXPECT_EQ(restored->selectedFolderURL().get(), std::nullopt);
    EXPECT_NE(test::readFile(FileLogger::shared().logFileURL())
                  .find("starting without the saved scroll position and selection"),
              std::string::npos);

    // Only once: the launch after that restores what it finds.
    storeState();
    // The first recovery deleted the marker, so this launch counts as clean and keeps the newly
    // stored state.
    EXPECT_FALSE(RestorationCrashGuard::recoverAtLaunch(defaults, marker));
    EXPECT_EQ(storedOffset(), 1500);
}

}  // namespace
}  // namespace vt::test
