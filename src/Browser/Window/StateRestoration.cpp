// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/StateRestoration.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Browser/Window/NewContentModel.h"
#include "Browser/Window/WindowTrace.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"

#include <charconv>

namespace vt {

namespace {

// Runs a window's start-up and folder changes as short steps on the main queue, each scheduled
// through after(). Subscriptions compare a published value with the last one seen and pass real
// changes to the handlers. The first finished scan starts the timed restoration under the crash
// guard; later scans settle a first-item choice left pending by a folder change and clear the
// folder-to-select marker. That marker is shared by these paths: while it is set, automatic
// selection holds back.
std::string nameOf(const std::optional<std::filesystem::path>& url) {
    return url ? platform::lastPathComponent(*url) : std::string("nil");
}

// Shortest round-trip text in the C locale, as the trace prints numbers.
std::string numberText(double value) {
    // The shortest text of a double takes at most 24 characters, as in -1.7976931348623157e+308,
    // so the conversion cannot run out of room.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // A whole number such as 280 comes out as "280" and gets ".0" added, while 12.5 stays as it
    // is. The letters catch exponents, "nan" and "inf", which must not get the suffix.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::shared_ptr<StateRestoration> StateRestoration::install(NewContentModel& window, platform::UserDefaults& defaults,
                                                            const std::filesystem::path& crashMarker) {
    // The triggers go in only after make_shared has returned: weak_from_this() is empty until a
    // shared pointer owns the object, and after() would then drop its steps without a sign.
    auto restoration = std::make_shared<StateRestoration>(PrivateKey{}, window, defaults, crashMarker);
    restoration->installTriggers();
    return restoration;
}

std::shared_ptr<StateRestoration> StateRestoration::install(NewContentModel& window) {
    return install(window, platform::UserDefaults::standard());
}

StateRestoration::StateRestoration(PrivateKey, NewContentModel& window, platform::UserDefaults& defaults,
                                   const std::filesystem::path& crashMarker)
    : window_(window), defaults_(defaults), crashGuard_(crashMarker) {}

template <class Step>
void StateRestoration::after(double seconds, Step step) {
    // The queued work holds a weak reference, so a pending step does not keep this object alive,
    // while lock() keeps it alive for as long as the step runs. Steps take the object as a
    // parameter and should not capture `this`, which would bypass that check.
    auto work = [weak = weak_from_this(), step = std::move(step)] {
        if (auto self = weak.lock()) step(*self);
    };
    if (seconds <= 0)
        platform::onMain(std::move(work));
    else
        platform::onMainAfter(platform::Duration(seconds), std::move(work));
}

void StateRestoration::installTriggers() {
    FolderManager& folders = window_.folderManager();
    // Baselines are read before subscribing, so the values present at installation are not taken
    // for changes.
    lastDirectory_ = folders.currentDirectory().get();
    lastFolderToSelect_ = folders.folderToSelect().get();
    lastScrollOffset_ = window_.scrollOffset().get();
    auto lastScanID = std::make_shared<UUID>(folders.scanID().get());

    subscriptions_.push_back(folders.scanID().subscribe([this, lastScanID](const UUID& id) {
        if (id == *lastScanID) return;
        *lastScanID = id;
        handleScanCompleted();
    }));
    subscriptions_.push_back(folders.currentDirectory().subscribe([this](const std::optional<URL>& directory) {
        if (directory == lastDirectory_) return;
        lastDirectory_ = directory;
        handleCurrentDirectoryChange(directory);
    }));
    subscriptions_.push_back(folders.folderToSelect().subscribe([this](const std::optional<URL>& folder) {
        if (folder == lastFolderToSelect_) return;
        lastFolderToSelect_ = folder;
        window_trace::line("🔔 folderToSelect changed to: '" + nameOf(folder) + "'");
    }));
    subscriptions_.push_back(window_.scrollOffset().subscribe([this](double offset) {
        if (offset == lastScrollOffset_) return;
        lastScrollOffset_ = offset;
        scheduleScrollOffsetSave(offset);
    }));
}

void StateRestoration::viewDidAppear() {
    // Second and later calls are ignored by the folder model itself.
    after(0, [](StateRestoration& self) { self.window_.folderManager().restoreLastDirectory(); });
}

void StateRestoration::handleScanCompleted() {
    window_trace::line("🔄 scanID changed");
    after(0, [](StateRestoration& self) {
        self.window_.selectionManager().validateSelection();
        if (self.window_.isInitialLaunch().get()) {
            window_trace::line("   → Initial launch, restoring state...");
            // Cleared before the delay, so a second scan that finishes during the wait takes the
            // ordinary path below and does not start another restoration. The guard is armed here
            // as well, so its marker already stands while the restoration is pending.
            self.window_.isInitialLaunch().set(false);
            self.crashGuard_.arm();
            self.after(restoreDelaySeconds, [](StateRestoration& s) { s.restoreInitialState(); });
            return;
        }
        // The pending choice waits for an ID other than the one noted at the folder change: with A
        // noted, a step that still sees A leaves it pending, and one that sees B makes it. It is
        // reset first, so one folder change leads to one choice.
        if (self.autoSelectAfterScanOf_ && *self.autoSelectAfterScanOf_ != self.window_.folderManager().scanID().get()) {
            self.autoSelectAfterScanOf_.reset();
            self.autoSelectFirstItem();
        }
        self.resetFolderToSelectAfterScan();
    });
}

void StateRestoration::restoreInitialState() {
    const double saved = defaults_.doubleValue(FolderManager::lastScrollOffsetKey);
    // With nothing above zero saved, the window keeps its current offset. A restored offset passes
    // through the scroll subscription like any other change, so it is also scheduled to be saved
    // again.
    if (saved > 0) {
        window_trace::line("   → Restoring scroll offset: " + numberText(saved));
        window_.scrollOffset().set(saved);
    }
    // Stays set across the selection step, for 0.05 + 0.1 = 0.15 seconds at least.
    window_.disableAutoScroll().set(true);
    after(selectionDelaySeconds, [](StateRestoration& self) {
        SelectionManager& selection = self.window_.selectionManager();
        FolderManager& folders = self.window_.folderManager();
        // A restored image wins over a saved folder, and the first item is chosen only when there
        // is neither.
        if (selection.selectedImageFile()) {
            window_trace::line("✅ Selection restored from SelectionManager");
        } else if (const std::optional<URL> folder = selection.selectedFolderURL().get()) {
            folders.folderToSelect().set(*folder);
            window_trace::line("✅ Restored selected folder: " + platform::lastPathComponent(*folder));
        } else {
            window_trace::line("   → No saved selection, calling autoSelectFirstItem");
            self.autoSelectFirstItem();
        }
        self.after(autoScrollDelaySeconds, [](StateRestoration& s) {
            s.window_.disableAutoScroll().set(false);
            window_trace::line("   → State restoration complete, re-enabled auto-scroll");
            s.resetFolderToSelectAfterScan();
            // Counted from arm(), the marker stands for at least 0.2 + 0.05 + 0.1 + 1.0 = 1.35
            // seconds. If this object goes away earlier, the step is dropped and the guard's
            // destructor removes the marker.
            s.after(crashGuardSettleSeconds, [](StateRestoration& settled) { settled.crashGuard_.disarm(); });
        });
    });
}

void StateRestoration::resetFolderToSelectAfterScan() {
    const std::optional<URL> folder = window_.folderManager().folderToSelect().get();
    if (!folder) return;
    window_trace::line("   → Scan completed, resetting folderToSelect '" + platform::lastPathComponent(*folder) +
                       "' to nil");
    // Until the delay is over, autoSelectFirstItem() still sees the marker and leaves the
    // selection alone.
    after(folderToSelectResetSeconds,
          [](StateRestoration& self) { self.window_.folderManager().folderToSelect().set(std::nullopt); });
}

void StateRestoration::handleCurrentDirectoryChange(const std::optional<URL>& directory) {
    window_trace::line("📂 currentDirectory changed to: '" + (directory ? directory->string() : std::string("nil")) +
                       "'");
    // The scan ID is noted at the change, not in the deferred step, so the step can tell whether a
    // scan finished in between. If the ID is the same, the choice is left for the next scan; if it
    // differs, the choice is made at once. An ID read only inside the step would hide that scan
    // and leave the choice waiting for yet another.
    after(0, [scanAtChange = window_.folderManager().scanID().get()](StateRestoration& self) {
        if (self.window_.isInitialLaunch().get())
            window_trace::line("   → Skipping scroll reset on initial launch");
        else
            self.window_.scrollOffset().set(0);
        const std::optional<URL> folder = self.window_.folderManager().folderToSelect().get();
        window_trace::line("   → folderToSelect = '" + nameOf(folder) + "'");
        if (self.window_.isInitialLaunch().get()) {
            // The folder's items are not listed yet: choosing now would clear the saved
            // selection before the first finished scan restores it.
            window_trace::line("   → Initial launch, the first scan restores the selection");
        } else if (!folder) {
            window_trace::line("   → Calling autoSelectFirstItem from currentDirectory change");
            if (self.window_.folderManager().scanID().get() == scanAtChange)
                self.autoSelectAfterScanOf_ = scanAtChange;
            else
                self.autoSelectFirstItem();
        } else {
            window_trace::line("   → NOT calling autoSelectFirstItem because folderToSelect is set");
        }
    });
}

void StateRestoration::autoSelectFirstItem() {
    window_trace::line("🔍 autoSelectFirstItem called");
    FolderManager& folders = window_.folderManager();
    if (const std::optional<URL> folder = folders.folderToSelect().get()) {
        window_trace::line("   → Skipping: folderToSelect is set to '" + platform::lastPathComponent(*folder) + "'");
        return;
    }
    // An empty folder clears the selection, so an image from the previous folder does not stay
    // selected.
    if (folders.currentItems().get().empty()) {
        window_trace::line("   → No items available, clearing selection");
        window_.selectionManager().clearSelection();
        return;
    }
    const bool valid = hasValidSelection();
    window_trace::line(std::string("   → hasValidSelection = ") + (valid ? "true" : "false"));
    if (valid) {
        window_trace::line("   → Current selection is valid, keeping it");
        return;
    }
    after(0, [](StateRestoration& self) { self.selectFirstItem(); });
}

bool StateRestoration::hasValidSelection() const {
    const std::optional<ImageFile> selected = window_.selectionManager().selectedImageFile();
    if (!selected) return false;
    // Images are matched by ID, not by URL. Only an image counts: with no image file selected the
    // answer is false, even if a folder is selected.
    for (const ImageFile& image : window_.folderManager().allImages().get())
        if (image.id() == selected->id()) return true;
    return false;
}

void StateRestoration::selectFirstItem() {
    FolderManager& folders = window_.folderManager();
    SelectionManager& selection = window_.selectionManager();
    const std::vector<BrowserItem>& items = folders.currentItems().get();
    // Checked again because this runs on a later turn than autoSelectFirstItem(), and the list may
    // have changed since.
    if (items.empty()) {
        window_trace::line("   → No items to select");
        selection.clearSelection();
        return;
    }
    // A copy, because `items` refers to the model's own list, which may be replaced in response to
    // the selection calls below.
    const BrowserItem first = items.front();
    if (const ImageFile* image = first.imageFile()) {
        window_trace::line("   → Selecting first image: '" + platform::lastPathComponent(image->url()) + "'");
        selection.selectImage(image->url());
        return;
    }
    // An item without an image file is taken to be a folder, so another kind of item would need
    // its own branch before this line.
    const URL folder = *first.folderURL();
    window_trace::line("   → Selecting first folder: '" + platform::lastPathComponent(folder) + "'");
    selection.selectFolder(folder);
    // With the marker set, further automatic selection holds back until the marker is cleared.
    folders.folderToSelect().set(folder);
}

void StateRestoration::scheduleScrollOffsetSave(double offset) {
    // Each change cancels the save before it and starts a new wait: offsets of 100 at 0 s and 140
    // at 0.3 s lead to one save, of 140 at about 0.8 s. Every save has its own flag, so cancelling
    // the old one cannot touch the new one.
    if (scrollSaveTask_) *scrollSaveTask_ = true;
    auto task = std::make_shared<bool>(false);
    scrollSaveTask_ = task;
    after(scrollSaveDelaySeconds, [task, offset](StateRestoration& self) {
        // The flag is set and read on the main thread only, so a plain bool is enough. The worker
        // gets just the defaults pointer and the offset; it does not need this object, but the
        // defaults must outlive the queued write.
        if (*task) return;
        // The write goes to a worker: the defaults file is written to disk.
        platform::DispatchQueue::global(platform::QoS::defaultQoS)
            ->async([defaults = &self.defaults_, offset] { defaults->set(FolderManager::lastScrollOffsetKey, Value(offset)); });
    });
}

}  // namespace vt
