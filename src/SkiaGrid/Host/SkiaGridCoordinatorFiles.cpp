// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's file commands: rename, Move to Trash, Duplicate (Alias), Reset XMP Metadata.
#include "SkiaGrid/Host/SkiaGridCoordinator.h"

#include "Platform/Text/ShortcutText.h"
#include "Browser/Commands/FolderCommandScope.h"
#include "Browser/FileServices/FileRenameService.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Browser/Undo/BrowserUndo.h"
#include "Cache/OpenEditors/CacheInvalidationHook.h"
#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "Metadata/OperationsLog/XMPOperationsLogger.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Workspace/Trash.h"
#include "Presets/Aliases/AliasCopies.h"
#include "Utils/Logging/Log.h"

#include <algorithm>

namespace vt {

namespace fs = std::filesystem;

namespace {

// The operations log's details: none for one image, else the size of the selection.
std::string selectionDetails(std::size_t count) {
    return count == 1 ? std::string() : "selection of " + std::to_string(count);
}

// Cuts whitespace at both ends and keeps what lies inside: in " a b " the first kept character is
// at 1 and the last at 3, giving "a b". Text of nothing but whitespace has no first character, so
// it returns early as empty.
std::string trimmedText(const std::string& text) {
    static constexpr const char* kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

}  // namespace

// MARK: services

const BrowserUndoServices& SkiaGridCoordinator::syncServices() const {
    return services_.commands.sync ? *services_.commands.sync : BrowserUndo::shared().services();
}

// Don't count on jobs queued here running in order, as those of sidecarWriteQueue do: the fallback
// is a shared global queue. Jobs that touch sidecars need the sidecar lock for that.
platform::QueuePtr SkiaGridCoordinator::fileQueue() const {
    return services_.commands.fileQueue ? services_.commands.fileQueue
                                        : platform::DispatchQueue::global(platform::QoS::userInitiated);
}

// False means the command should end without doing anything. Callers ask before they log, prompt
// or change a file.
bool SkiaGridCoordinator::commandScopeIsValid(const std::string& action, const std::vector<fs::path>& urls) const {
    return services_.commands.commandScopeIsValid ? services_.commands.commandScopeIsValid(action, urls)
                                                  : FolderCommandScope(action, urls).isStillValid();
}

// MARK: rename

std::string SkiaGridCoordinator::sanitizedRenameInput(const std::string& typed) {
    // A slash would turn the name into a path to another folder, so it becomes a dash, as do
    // colons and null characters. Trimming comes last: " a/b:c " ends as "a-b-c". The result can
    // be empty, and it is then up to FileRenameService to accept or refuse it.
    std::string text = typed;
    for (char& c : text)
        if (c == '/' || c == ':' || c == '\0') c = '-';
    return trimmedText(text);
}

// Only checks and asks; finishRename does the work once the prompt is answered. A photo open in
// the RAW editor is refused before the prompt appears.
void SkiaGridCoordinator::rename(const fs::path& url) {
    const fs::path standardized = platform::standardizedPath(url);
    const bool open = services_.commands.isOpenInEditor ? services_.commands.isOpenInEditor(standardized)
                                                        : isImageOpenInRawEditor(standardized);
    const std::string fileName = url.filename().string();
    if (open) {
        GridAlert alert;
        alert.message = "Close the editor first";
        alert.informative = "\u201C" + fileName + "\u201D is open in the RAW editor. " + "Close its window and try again.";
        runAlert(alert);
        return;
    }
    GridRenamePrompt prompt;
    // The extension includes its dot, so a size above 1 means there is a real one: ".jpg" has 4
    // characters, while a name ending in a bare dot gives "." and the plain prompt.
    const std::string extension = url.extension().string();
    prompt.informative = extension.size() > 1
                             ? "Enter a new name. The \u201C" + extension + "\u201D extension is kept."
                             : std::string("Enter a new name.");
    // Only the stem is offered for editing: "IMG_1.jpg" shows as "IMG_1".
    prompt.text = url.stem().string();
    if (!services_.commands.askForName) {
        beep();
        return;
    }
    // The sheet may outlive the grid; its answer is then ignored.
    services_.commands.askForName(prompt, [weak = weak_from_this(), url](std::optional<std::string> typed) {
        // No text in the answer means no rename, so the photo stays as it is.
        auto self = weak.lock();
        if (self && typed) self->finishRename(url, *typed);
    });
}

// Renames the file first, and only on success moves the selection to the new path and refreshes. A
// failed rename leaves the selection alone.
void SkiaGridCoordinator::finishRename(const fs::path& url, const std::string& typed) {
    const auto renamed = FileRenameService::rename(url, sanitizedRenameInput(typed));
    if (!renamed) {
        // Keeping the old name is reported as an error by the service, but to the user nothing
        // went wrong, so no alert is shown.
        if (renamed.error().kind == FileRenameError::Case::unchanged) return;
        GridAlert alert;
        alert.message = "Unable to Rename";
        alert.informative = renamed.error().description();
        runAlert(alert);
        return;
    }
    const fs::path& newURL = renamed.value();
    services_.selectImage(newURL);
    auto multi = services_.multiSelectedImageURLs ? services_.multiSelectedImageURLs()
                                                  : SelectionManager::shared().multiSelectedImageURLs().get();
    // The multi-selection still holds the old path, which no longer exists. It is replaced in
    // place, so the other photos keep their positions, and the selection is written back only if
    // the photo was part of it.
    if (std::find(multi.begin(), multi.end(), url) != multi.end()) {
        std::replace(multi.begin(), multi.end(), url, newURL);
        services_.setMultiSelectedImageURLs(std::move(multi));
    }
    refreshCurrentDirectory();
}

// MARK: Trash

void SkiaGridCoordinator::moveSelectionToTrash() {
    // Moves one item: the selected photo, or the selected folder if no photo is selected. Folders
    // are confirmed first, photos are not. The file work runs on the file queue, and the undo
    // entry, selection and refresh follow on the main queue.
    const auto selected = services_.selectedImageURL ? services_.selectedImageURL()
                                                     : SelectionManager::shared().selectedImageURL().get();
    std::optional<fs::path> item;
    std::optional<fs::path> successor;
    if (!selected) {
        item = services_.selectedFolderURL ? services_.selectedFolderURL()
                                           : SelectionManager::shared().selectedFolderURL().get();
        if (!item) return;
        // A folder takes all its photos along: never on one key press alone.
        GridAlert alert;
        alert.message = "Move \u201C" + item->filename().string() + "\u201D to the Trash?";
        alert.informative = "The folder and everything in it go to the Trash. Edit \u25B8 Undo (" +
                            platform::shortcutText("Ctrl+Z") + ") puts them back.";
        alert.buttons = {"Move to Trash", "Cancel"};
        // Return sits right under the Trash key: pressed after it by mistake, it keeps the folder.
        alert.defaultButton = 1;
        if (runAlert(alert) != 0) return;
    } else {
        std::vector<fs::path> images;
        if (services_.allImageURLs) {
            images = services_.allImageURLs();
        } else {
            for (const auto& image : FolderManager::shared().allImages().get()) images.push_back(image.url());
        }
        const auto found = std::find(images.begin(), images.end(), *selected);
        // A selected photo that is no longer in the image list is left where it is.
        if (found == images.end()) return;
        // The photo to select next is picked while the list still holds the one leaving. In A, B,
        // C, trashing B selects C, and trashing C, which has nothing after it, selects B. A lone
        // photo has no successor, so the selection is cleared.
        const std::size_t index = std::size_t(found - images.begin());
        if (index + 1 < images.size()) successor = images[index + 1];
        else if (index > 0) successor = images[index - 1];
        item = selected;
    }
    auto trash = services_.commands.trashItem;
    if (!trash) trash = [](const fs::path& url) { return platform::Trash::trashItem(url); };
    auto registerTrashed = services_.commands.registerTrashedFiles;
    if (!registerTrashed) {
        registerTrashed = [](const std::vector<std::pair<fs::path, fs::path>>& moved, const std::string& action) {
            std::vector<BrowserUndo::TrashedFile> files;
            for (const auto& [url, trashed] : moved) files.push_back({url, trashed});
            BrowserUndo::shared().registerTrashedFiles(files, action);
        };
    }
    const bool isImage = selected.has_value();
    // The path and the successor are fixed here, so a selection the user changes while the job
    // waits does not alter what goes to the Trash.
    fileQueue()->async([weak = weak_from_this(), trash, registerTrashed, url = *item, successor, isImage] {
        std::vector<std::pair<fs::path, fs::path>> moved;
        std::optional<std::string> failure;
        {
            // A photo's sidecars go with it; found before it goes, as the owner rule needs it
            // there. No write of its sidecar lands in between.
            std::optional<XMPWriter::SidecarEditLocks> lock;
            std::vector<fs::path> sidecars;
            // Folders take no lock and look for no sidecars, since their contents move with them.
            // The lock is held until the sidecars have gone too, and is released at the end of
            // this block, before the caches are told.
            if (isImage) {
                lock.emplace(XMPWriter::lockSidecar(url));
                sidecars = XMPSidecarManager::sidecarFilesBeside(url);
            }
            // The photo goes first. If that fails, the sidecars are not touched, so the photo
            // keeps its settings beside it.
            auto result = trash(url);
            if (!result) {
                failure = result.error().message;
            } else {
                moved.emplace_back(url, result.value());
                for (const fs::path& sidecar : sidecars) {
                    // A sidecar that can't be moved is logged but does not undo the photo's move.
                    // Only pairs that really moved are recorded, so undo puts back just those.
                    auto sidecarResult = trash(sidecar);
                    if (sidecarResult) moved.emplace_back(sidecar, sidecarResult.value());
                    else VT_BLOG("\u26A0\uFE0F " + sidecar.filename().string() + " stays beside the trashed photo: " +
                                 sidecarResult.error().message);
                }
            }
        }
        // The list is filled only after the main item has moved, so a failed move leaves the
        // caches as they are.
        if (!moved.empty()) {
            XMPSidecarManager::invalidate(url);
            XMPWriter::invalidateSiblingIndex(url.parent_path());
        }
        platform::onMain([weak, registerTrashed, moved = std::move(moved), url, successor, isImage, failure] {
            // What went to the Trash can come back, whether or not the grid is still there.
            if (!failure) registerTrashed(moved, "Move to Trash");
            auto self = weak.lock();
            if (!self) return;
            if (failure) {
                GridAlert alert;
                alert.message = "Unable to Move to Trash";
                alert.informative = "Could not move '" + url.filename().string() + "' to trash: " + *failure;
                self->runAlert(alert);
                return;
            }
            // Drops what the grid remembers of this path, so that it is not used for a file that
            // comes to lie there later.
            self->lazyXMP_.erase(url.string());
            if (isImage && successor) self->services_.selectImage(*successor);
            else self->services_.clearSelection();
            self->refreshCurrentDirectory();
        });
    });
}

// MARK: Duplicate (Alias)

void SkiaGridCoordinator::duplicateAsAlias() {
    // Makes the copies on the file queue and registers them together for undo. The job holds no
    // reference to the grid, so closing the grid doesn't stop it.
    const auto targets = actionTargets();
    if (targets.empty()) {
        beep();
        return;
    }
    // Checked before anything is logged, so a refused command leaves no log entries.
    if (!commandScopeIsValid("Duplicate (Alias)", targets)) return;
    const std::string details = selectionDetails(targets.size());
    for (const auto& target : targets)
        XMPOperationsLogger::shared().log("DUPLICATE_ALIAS", target.filename().string(), details);

    // Either way the job gets just the path of the copy: the fallback takes the url out of what
    // createAliasCopy returns and passes its error on.
    auto create = services_.commands.createAliasCopy;
    if (!create) {
        create = [](const fs::path& origin) -> Result<fs::path> {
            auto copy = createAliasCopy(origin);
            if (!copy) return copy.error();
            return copy.value().url;
        };
    }
    auto registerFiles = services_.commands.registerCreatedFiles;
    if (!registerFiles) {
        registerFiles = [](const std::vector<fs::path>& files, const std::string& action) {
            BrowserUndo::shared().registerCreatedFiles(files, action);
        };
    }
    fileQueue()->async([targets, create, registerFiles] {
        std::vector<fs::path> created;
        for (const auto& target : targets) {
            const std::string name = target.filename().string();
            auto copy = create(target);
            if (!copy) {
                VT_BLOG("\u26A0\uFE0F duplicate failed for " + name + ": " + copy.error().message);
                // One failure doesn't stop the rest. If the second of three targets fails, the
                // first and third are still made and registered.
                continue;
            }
            const fs::path& made = copy.value();
            // The sidecar is copied so that the duplicate starts with the same metadata and
            // settings as its origin. A photo without one simply gets none, and a sidecar already
            // at the new place is never overwritten.
            const fs::path sidecar = XMPWriter::sidecarURLForWriting(target);
            if (platform::entryExists(sidecar))
                (void)platform::copyFileNoReplace(sidecar, XMPWriter::sidecarURLForWriting(made));
            created.push_back(made);
            VT_BLOG("\U0001F517 alias: " + name + " \u2192 " + made.filename().string());
        }
        // With nothing made there is nothing to undo, so no step is registered.
        if (created.empty()) return;
        platform::onMain([registerFiles, created] { registerFiles(created, "Duplicate"); });
    });
}

// MARK: Reset XMP Metadata

void SkiaGridCoordinator::resetXMPMetadata() {
    // The checks run in order: targets, scope, confirmation, read-only share. Nothing is deleted
    // until all have passed. The deletion itself runs in this call, not on a queue, so the refresh
    // at the end comes after it.
    const auto targets = actionTargets();
    if (targets.empty()) {
        beep();
        return;
    }
    if (!commandScopeIsValid("Reset XMP Metadata", targets)) return;
    // A single photo is reset without a question; from two photos on, the user has to confirm.
    if (targets.size() >= 2) {
        GridAlert alert;
        alert.message = "Reset the XMP metadata of " + std::to_string(targets.size()) + " " + "photos" + "?";
        alert.informative = "Their .xmp sidecars will be deleted: rating, label, crop and every develop setting go "
                            "back to the original. Edit \u25B8 Undo (" + platform::shortcutText("Ctrl+Z") + ") puts them back.";
        alert.buttons = {"Reset", "Cancel"};
        if (runAlert(alert) != 0) return;
    }
    if (blockedByReadOnlyShare(targets, "XMP reset")) return;
    // Counts sidecar files, not photos, so the two numbers in the log can differ: a photo with two
    // sidecars adds 2, one without adds none.
    std::size_t counter = 0;
    // Wrapping the whole batch in one action makes a single Undo bring all the sidecars back.
    SidecarUndoHook::perform("Reset XMP Metadata", [&] { deleteSidecars(targets, counter); });
    VT_BLOG("\U0001F9F9 RESET XMP: " + std::to_string(targets.size()) + " photos, " + std::to_string(counter) +
            " sidecar files deleted");
    refreshCurrentDirectory();
}

// The details come from the full list, so with three photos each log entry says "selection of 3".
// A photo that fails does not stop those after it.
void SkiaGridCoordinator::deleteSidecars(const std::vector<fs::path>& urls, std::size_t& counter) {
    const std::string details = selectionDetails(urls.size());
    for (const auto& url : urls) resetSidecarsOf(url, details, counter);
}

void SkiaGridCoordinator::resetSidecarsOf(const fs::path& url, const std::string& details, std::size_t& counter) {
    {
        // The undo reads the sidecars before they go; holding the edit lock keeps a
        // concurrent write from slipping in between.
        const auto lock = XMPWriter::lockSidecar(url);
        // Has to come before the removal: afterwards there would be no contents left for the undo
        // to keep.
        SidecarUndoHook::willWriteSidecar(url);
        // Found as the lookup finds them, so an IMG_1.XMP a camera wrote goes too.
        if (XMPWriteStatus removed = XMPWriter::removeSidecars(url, counter); !removed) {
            // Returning here skips everything below for this photo: no tombstone, no cleared
            // caches, no log entry and no notification, since its reset did not complete.
            VT_BLOG("\u274C Failed to delete XMP files: " + removed.error().description());
            return;
        }
    }
    // Only once the files are gone: a tombstone for a sidecar that is still there would hide
    // later synced edits of it.
    const BrowserUndoServices& sync = syncServices();
    if (sync.recordResetTombstone) sync.recordResetTombstone(url);
    // The sidecar, lazy and image caches were filled from the deleted files. They are cleared
    // before the notification below, so that whoever reads the photo in answer to it doesn't get
    // the old values.
    XMPSidecarManager::invalidate(url);
    forgetLazyXMP(url);
    CacheInvalidationHook::invalidateCache(url, false, false);
    XMPOperationsLogger::shared().log("RESET_XMP", url.filename().string(), details);
    // Sent once for each photo that was reset, with the path as a string under "imageURL".
    center().post("XMPMetadataReset", nullptr, {{"imageURL", Value(url.string())}});
    // Library sync takes its note from the "XMPMetadataReset" above.
    if (sync.isInsideSharedMirror && sync.isInsideSharedMirror(url))
        if (sync.noteSidecarChanged) sync.noteSidecarChanged(url);
}

}  // namespace vt
