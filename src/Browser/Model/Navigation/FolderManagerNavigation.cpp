// SPDX-License-Identifier: GPL-3.0-or-later
// Moving between folders: opening a folder or a file, the last folder, back, forward, the
// enclosing folder, and following the open folder when it moves on disk.
#include "Browser/Items/PathText.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Model/FolderManagerSupport.h"
#include "Browser/Model/Navigation/NavigationHistory.h"
#include "Browser/Selection/SelectionManager.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Utils/Logging/Log.h"
#include "Utils/Security/VTSecurityScope.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;
using namespace folder_manager_detail;

namespace {

// The URL without its last path component, as the enclosing-folder commands use it.
fs::path parentOf(const fs::path& url) {
    // For "/home/x" this gives "/home", and for "/home" it gives "/"; the parent of "/" is "/"
    // again.
    return fs::path(urlPath(url)).parent_path();
}

// The root directory counts as a component of its own: "/" gives 1 and "/home" gives 2. The
// enclosing-folder commands tell the root from other folders by this.
std::size_t componentCount(const fs::path& path) {
    return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// Steady time, so a change of the wall clock does not shift the deadline of a carried selection.
std::chrono::steady_clock::time_point uptimeNow() {
    return platform::Clock::current().uptime();
}

// The error_code overload does not throw on a file system error: a missing or unreadable path
// counts as no directory.
bool isExistingDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

}  // namespace

// Sorts the target into an unmounted volume, a folder or an existing file. In each case
// history_->leave gets the old currentDirectory_ before a new one is set, since leave puts the
// place being left on the back list; called afterwards, it would record the new place instead.
void FolderManager::navigateTo(const URL& url, const std::optional<URL>& selectFolder) {
    printLine("📍 navigateTo: url = '" + lastPathComponent(url) + "', selectFolder = '" + nameOrNil(selectFolder) + "'");

    if (const auto root = volumeRootPath(url); root && !isVolumeRoot(*root)) {
        // The volume is not mounted: shown from the offline shadow, never scanned, and the
        // stored last folder stays as it was.
        history_->leave(currentDirectory_.get());
        currentDirectory_.set(url);
        folderToSelect_.set(selectFolder);
        currentDirectoryIsAvailable_.set(false);
        scanFailure_.set(std::nullopt);
        stopMonitoringDirectory();
        if (showOfflineFromShadow(url)) return;
        currentItems_.set({});
        allImages_.set({});
        filteredItems_.set({});
        VT_BLOG("💾 disk not connected: " + urlPath(url) + " — no scan, bookmark untouched");
        return;
    }

    currentDirectoryIsAvailable_.set(true);
    std::error_code ec;
    const fs::file_status status = fs::status(url, ec);
    const bool exists = !ec && fs::exists(status);

    // A path that does not exist, or whose status cannot be read, goes the folder way too: a
    // listing that fails there is published as a scan failure, which the single-image branch could
    // not report.
    if (!exists || fs::is_directory(status)) {
        // A launch opens its folder twice (as a new favourite, then as the place to go): the
        // second finds it on show and listed, or being listed, and needs no scan of its own.
        if (reopeningIsAnswered(url)) {
            // Only the listing is spared: the back list grows as for any opening, so Back
            // does not depend on how long ago the folder last changed.
            history_->leave(currentDirectory_.get());
            // The folder on show, its monitoring and the saved last folder stay as they are.
            folderToSelect_.set(selectFolder);
            return;
        }
        // The next scan request takes this time and clears it, to log the milliseconds since the
        // click. It is set after the check above, so a reopening that needs no scan leaves no
        // start time behind for a later one.
        navigationStartedAt_ = absoluteTime();
        history_->leave(currentDirectory_.get());
        currentDirectory_.set(url);
        folderToSelect_.set(selectFolder);
        printLine("   → folderToSelect is now set to: '" + nameOrNil(folderToSelect_.get()) + "'");
        saveLastDirectory(url);
        stopMonitoringDirectory();
        if (services_.setPriorityDirectory) services_.setPriorityDirectory(url);
        if (services_.cancelQueuedPrefetch) services_.cancelQueuedPrefetch();
        // Takes no argument and scans whatever currentDirectory_ holds, so that has to be set
        // first.
        refreshCurrentDirectory();
        startMonitoringDirectory(url);
        if (services_.scheduleFolderPreviewCrawl)
            services_.scheduleFolderPreviewCrawl(url, folderPreviewCrawlDepth, folderPreviewCrawlMaxFolders);
        return;
    }

    // An existing file is shown alone; its folder gets the cache's priority.
    history_->leave(currentDirectory_.get());
    // For a file the open place is the file itself, not its folder; a later refresh sees that it
    // is no directory and shows the single image again.
    currentDirectory_.set(url);
    folderToSelect_.set(std::nullopt);
    saveLastDirectory(url);
    stopMonitoringDirectory();
    if (services_.setPriorityDirectory) services_.setPriorityDirectory(url.parent_path());
    if (services_.cancelQueuedPrefetch) services_.cancelQueuedPrefetch();
    showSingleImage(url);
}

// Saves the bookmark, then reads the record back for the log. A missing or differing record is
// logged and not returned, so callers go on opening the folder either way.
void FolderManager::saveLastDirectory(const URL& url) {
    const std::string path = urlPath(url);
    printLine("💾 saveLastDirectory called with: " + path);
    VTSecurityScope::saveBookmark(path, lastDirectoryKey);
    platform::UserDefaults::standard().synchronize();
    const auto record = VTSecurityScope::loadBookmarkRecord(lastDirectoryKey);
    if (!record.path) {
        printLine("❌ Failed to save path!");
        return;
    }
    printLine("✅ Verified saved path: " + *record.path + " (bookmark: " + (record.bookmark ? "true" : "false") + ")");
    if (*record.path != path) printLine("⚠️ Path mismatch! Expected: " + path + ", Got: " + *record.path);
}

void FolderManager::restoreLastDirectory() {
    printLine("📂 restoreLastDirectory() called");
    if (hasRestoredLastDirectory_) {
        printLine("📂 → already restored, ignoring duplicate onAppear");
        return;
    }
    // Set before the work, so a second call is ignored even if the first one finds nothing to
    // open.
    hasRestoredLastDirectory_ = true;

    auto& defaults = platform::UserDefaults::standard();
    printLine(std::string("📂 UserDefaults key: '") + lastDirectoryKey + "'");
    std::string keys;
    for (const auto& [key, value] : defaults.dictionaryRepresentation()) {
        if (key.find("plumbrook") == std::string::npos) continue;
        keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
    }
    printLine("📂 All UserDefaults keys: [" + keys + "]");

    std::optional<URL> target;
    const std::optional<URL> saved = VTSecurityScope::resolveBookmark(lastDirectoryKey);
    if (!saved) {
        printLine("📂 ❌ NO saved directory found in UserDefaults!");
    } else {
        const std::string path = urlPath(*saved);
        printLine("📂 ✅ Found saved directory: '" + path + "'");
        const auto root = volumeRootPath(*saved);
        // The branches run from an accessible folder, through one whose permission can still be
        // asked for and one on an unmounted volume, to one that is forgotten. The volume test has
        // to come before the removal, or unplugging a disk would erase the last folder.
        if (VTSecurityScope::canAccess(*saved)) {
            target = saved;
            printLine("✅ Directory exists and is valid: " + path);
        } else if (VTSecurityScope::isSandboxed() &&
                   VTSecurityScope::promptedPaths().count(platform::standardizedPath(*saved).string()) == 0) {
            printLine("🔒 Last directory needs permission: " + path);
            // After a grant the saved folder is preferred if it has become accessible, else the
            // granted one is opened. Without a grant the target stays empty and the default
            // folders are tried.
            if (const auto granted = VTSecurityScope::requestAccess(*saved, std::string(lastDirectoryKey)))
                target = VTSecurityScope::canAccess(*saved) ? *saved : *granted;
        } else if (root && !isVolumeRoot(*root)) {
            // navigateTo finds the same unmounted volume and takes its offline branch.
            target = saved;
            VT_BLOG("💾 last folder on a disk that is not connected: " + path);
        } else {
            defaults.remove(lastDirectoryKey);
            printLine("⚠️ Last directory no longer exists: " + path);
        }
    }

    if (!target) {
        printLine("📂 No saved directory available, using default folder");
        // The first existing candidate wins. navigateTo opens it like any folder, so it becomes
        // the saved last folder in turn.
        for (const URL& candidate : {platform::Paths::pictures(), platform::Paths::home(), platform::Paths::desktop()}) {
            if (!isExistingDirectory(candidate)) continue;
            target = candidate;
            printLine("📂 Using default folder: " + urlPath(candidate));
            break;
        }
    }
    if (!target) {
        printLine("❌ No directory to navigate to!");
        return;
    }
    printLine("📂 Navigating to: " + urlPath(*target));
    navigateTo(*target, std::nullopt);
}

// Uses history_->back and not navigateTo, whose call to leave would empty the forward list. With
// "/a" last on the back list and "/b" open, "/a" opens, while "/b" goes on the forward list and
// becomes the folder to select.
void FolderManager::goBack() {
    const std::optional<URL> left = currentDirectory_.get();
    std::optional<URL> previous = history_->back(left);
    if (!previous) return;
    currentDirectory_.set(std::move(previous));
    folderToSelect_.set(left);
    refreshCurrentDirectory();
}

void FolderManager::goForward() {
    // This already puts the open folder on the back list; calling leave as well would enter it
    // twice and drop the remaining forward entries.
    const std::optional<URL> next = history_->forward(currentDirectory_.get());
    if (!next) return;
    currentDirectory_.set(next);
    folderToSelect_.set(next);
    refreshCurrentDirectory();
}

void FolderManager::goToParentFolder() {
    const std::optional<URL> current = currentDirectory_.get();
    if (!current) {
        printLine("❌ goToParentFolder: no current directory");
        return;
    }
    const URL parent = parentOf(*current);
    printLine("🔙 goToParentFolder: current = '" + lastPathComponent(*current) + "', parent = '" +
              lastPathComponent(parent) + "'");
    // With "/home/x" open the parent "/home" has 2 components and is opened; with "/home" open the
    // parent "/" has 1 and is refused.
    if (componentCount(parent) < 2) {
        printLine("❌ Cannot go to parent - at root directory");
        return;
    }
    printLine("✅ Calling navigateTo(parent: '" + lastPathComponent(parent) + "', selectFolder: '" +
              lastPathComponent(*current) + "')");
    navigateTo(parent, *current);
}

// Has to keep the same limit as goToParentFolder: more than 1 here is the opposite of fewer than 2
// there.
bool FolderManager::canGoToParent() const {
    const auto& current = currentDirectory_.get();
    return current && componentCount(parentOf(*current)) > 1;
}

// Returns true when the open folder lay at or below the moved one and was switched to its new
// place. On false the open folder is unchanged, though history entries may have been rewritten.
bool FolderManager::followMovedFolder(const URL& from, const URL& to) {
    const std::string oldPath = platform::standardizedPath(from).string();
    const std::string newPath = platform::standardizedPath(to).string();
    // An empty old path would act as a prefix of every absolute path, and remap would then move
    // them all.
    if (oldPath == newPath || oldPath.empty()) return false;
    const FolderMoveRemapping moving(oldPath, newPath);
    // Done before the open folder is looked at, so back and forward entries follow the move even
    // when another folder is open.
    history_->followMove(oldPath, newPath);

    const std::optional<URL> current = currentDirectory_.get();
    // With "/p/old" moved to "/p/new", an open "/p/old/sub" becomes "/p/new/sub", while an open
    // "/p/other" gives nothing.
    const std::optional<URL> moved = current ? moving.remap(*current) : std::nullopt;
    if (!moved) return false;
    VT_BLOG("📂 the open folder was moved on its disk: " + urlPath(*current) + " → " + urlPath(*moved) +
            " — the browser follows it, selection included");

    MovedSelection carried;
    carried.directory = *moved;
    // A selected image or folder outside the moved folder is not carried, whereas the multiple
    // selection below keeps such entries unchanged.
    if (const auto& image = selection_.selectedImageURL().get()) carried.image = moving.remap(*image);
    if (const auto& folder = selection_.selectedFolderURL().get()) carried.folder = moving.remap(*folder);
    for (const auto& url : selection_.multiSelectedImageURLs().get()) carried.multi.push_back(moving.remapOrKeep(url));
    // Besides ending the carried selection, this time identifies it for the delayed steps of
    // reapplyMovedSelection.
    carried.until = uptimeNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      platform::Duration(movedSelectionLifetimeSeconds));
    movedSelection_ = std::move(carried);
    applyMovedSelection();

    // There is no call to leave: this is the same folder at a new path, so the back list does not
    // grow.
    currentDirectory_.set(*moved);
    if (const auto& select = folderToSelect_.get()) folderToSelect_.set(moving.remapOrKeep(*select));
    saveLastDirectory(*moved);
    stopMonitoringDirectory();
    if (services_.setPriorityDirectory) services_.setPriorityDirectory(*moved);
    refreshCurrentDirectory();
    startMonitoringDirectory(*moved);
    return true;
}

// Leaves movedSelection_ in place until it expires, so the same selection can be applied again
// after a listing is published. An image takes precedence over a folder.
void FolderManager::applyMovedSelection() {
    if (!movedSelection_) return;
    if (uptimeNow() >= movedSelection_->until) {
        movedSelection_.reset();
        return;
    }
    const MovedSelection carried = *movedSelection_;  // selecting may re-enter the model
    if (carried.image) {
        selection_.selectImage(carried.image);
        // Set after selectImage, so the carried list has the last word.
        if (!carried.multi.empty()) selection_.multiSelectedImageURLs().set(carried.multi);
    } else if (carried.folder) {
        selection_.selectFolder(carried.folder);
    }
}

// Called when a listing of the folder is published. Applies the carried selection at once, again
// on a later turn of the main queue, and a last time after a delay.
void FolderManager::reapplyMovedSelection(const URL& folder) {
    if (!movedSelection_ ||
        platform::standardizedPath(movedSelection_->directory) != platform::standardizedPath(folder))
        return;
    applyMovedSelection();
    // applyMovedSelection drops an expired selection, so there may be nothing left to schedule.
    if (!movedSelection_) return;
    // The later steps act only on this selection, not on one a newer move carries.
    const auto until = movedSelection_->until;
    // Weak, so the waiting steps do not keep the model alive.
    std::weak_ptr<FolderManager> weak = weak_from_this();
    platform::onMain([weak, until] {
        auto self = weak.lock();
        if (self && self->movedSelection_ && self->movedSelection_->until == until) self->applyMovedSelection();
    });
    platform::onMainAfter(platform::Duration(movedSelectionLateApplySeconds), [weak, until] {
        auto self = weak.lock();
        if (!self || !self->movedSelection_ || self->movedSelection_->until != until) return;
        self->applyMovedSelection();
        // The final step ends the carrying, so later listings leave the user's selection alone.
        self->movedSelection_.reset();
    });
}

}  // namespace vt

namespace vt {

const std::vector<FolderManager::URL>& FolderManager::navigationHistory() const { return history_->backList(); }

const std::vector<FolderManager::URL>& FolderManager::navigationForward() const { return history_->forwardList(); }

}  // namespace vt
