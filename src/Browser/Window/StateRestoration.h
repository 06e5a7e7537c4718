// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Window/RestorationCrashGuard.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Observable/Published.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace vt {

class NewContentModel;

namespace platform {
class UserDefaults;
}

// Brings a browser window into a consistent state: reopens the last folder when the window
// is first shown, restores the saved scroll offset and selection after the first finished
// scan, otherwise selects the folder's first item when nothing valid is selected, clears the
// one-shot folder-to-select marker after each scan, and saves the grid's scroll offset once it
// has stayed put for half a second. Every step runs on the main queue; the pauses between
// steps are delayed main-queue work on the process clock. The initial restoration runs under
// a crash guard (RestorationCrashGuard), so that state which crashes it is not restored by
// the next launch. Main thread only.
class StateRestoration : public std::enable_shared_from_this<StateRestoration> {
    struct PrivateKey {
        explicit PrivateKey() = default;
    };

public:
    using URL = std::filesystem::path;

    // Pauses of the initial restoration, in seconds.
    static constexpr double restoreDelaySeconds = 0.2;
    static constexpr double selectionDelaySeconds = 0.05;
    static constexpr double autoScrollDelaySeconds = 0.1;
    // The folder-to-select marker is cleared this long after a scan finished.
    static constexpr double folderToSelectResetSeconds = 0.05;
    // A scroll position is saved once it has not changed for this long.
    static constexpr double scrollSaveDelaySeconds = 0.5;
    // The crash guard stands this long past the end of the initial restoration: the grid
    // scrolls to the restored offset and draws its rows on later turns.
    static constexpr double crashGuardSettleSeconds = 1.0;

    // Installs the triggers on the window's model (which must outlive the result's triggers
    // firing; the result is dropped before the model). `defaults` holds the scroll offset;
    // `crashMarker` is the crash guard's marker file.
    static std::shared_ptr<StateRestoration> install(
        NewContentModel& window, platform::UserDefaults& defaults,
        const std::filesystem::path& crashMarker = RestorationCrashGuard::defaultMarkerPath());
    static std::shared_ptr<StateRestoration> install(NewContentModel& window);
    StateRestoration(PrivateKey, NewContentModel& window, platform::UserDefaults& defaults,
                     const std::filesystem::path& crashMarker);
    StateRestoration(const StateRestoration&) = delete;
    StateRestoration& operator=(const StateRestoration&) = delete;

    // The window was shown: the folder model reopens the last folder on the next turn.
    void viewDidAppear();
    void handleScanCompleted();
    void handleCurrentDirectoryChange(const std::optional<URL>& directory);
    // Selects the open folder's first item unless a folder is about to be selected or the
    // current selection is still valid.
    void autoSelectFirstItem();
    // True when the selected image is among the folder model's images.
    bool hasValidSelection() const;
    // The deferred selection of the first item of the unfiltered list.
    void selectFirstItem();
    void scheduleScrollOffsetSave(double offset);

private:
    void installTriggers();
    // Runs `step` on the main queue after `seconds`, unless this object is gone by then.
    template <class Step>
    void after(double seconds, Step step);
    void restoreInitialState();
    void resetFolderToSelectAfterScan();

    NewContentModel& window_;
    platform::UserDefaults& defaults_;
    RestorationCrashGuard crashGuard_;

    // The pending save of the scroll offset: set to true to cancel it.
    std::shared_ptr<bool> scrollSaveTask_;

    // The values last seen by the change triggers: they fire on changes only.
    std::optional<URL> lastDirectory_;
    std::optional<URL> lastFolderToSelect_;
    double lastScrollOffset_ = 0;
    // The scan that was current when the open folder changed, while the first item of the new
    // folder is still to be chosen: its items are not listed before a new scan completes.
    std::optional<UUID> autoSelectAfterScanOf_;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
