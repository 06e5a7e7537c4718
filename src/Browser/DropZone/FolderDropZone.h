// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vt {

class FolderManager;

// The drop target of one folder: the first image file dropped on it is copied into the folder
// under a name that replaces nothing ("beach (copy).JPG", "beach (copy 2).JPG", …). The copy
// runs on a background queue; the notification, the rescan of the open folder and the
// failure report come back on the main queue. Main thread.
class FolderDropZone {
public:
    using URL = std::filesystem::path;

    // Told, on the main queue, the description of a failed copy (the view shows its alert).
    using CopyFailedHandler = std::function<void(const std::string& description)>;

    explicit FolderDropZone(URL folderURL);
    // With a folder model of its own (tests); it must outlive every copy the zone starts.
    FolderDropZone(URL folderURL, FolderManager& folderManager);

    const URL& folderURL() const { return folderURL_; }
    bool isDropTargeted() const { return isDropTargeted_; }
    void setDropTargeted(bool targeted) { isDropTargeted_ = targeted; }
    void setCopyFailedHandler(CopyFailedHandler handler) { onCopyFailed_ = std::move(handler); }

    // Lower-cased extensions of the files a drop copies.
    static const std::vector<std::string>& acceptedExtensions();

    // Takes the first dropped file URL only and hands it to copyIntoFolder; false when
    // nothing was dropped.
    bool handleDrop(const std::vector<URL>& droppedFiles);
    void copyIntoFolder(const URL& source);
    // The first of name, "<base> (copy).<ext>", "<base> (copy 2).<ext>", … at which nothing
    // (not even a dangling link) stands in the folder.
    static URL uniqueDestination(const std::string& fileName, const URL& folder);
    // "FileCopiedToFolder" {"folderURL", "fileName" (the source's name)}.
    static void postFileCopied(const URL& folder, const URL& source);
    // Rescans the open folder when it is `folder`.
    void refreshIfShowing(const URL& folder);

private:
    static void performCopy(const URL& source, const URL& folder, FolderManager& folderManager,
                            const CopyFailedHandler& onCopyFailed);
    static void refreshIfShowing(FolderManager& folderManager, const URL& folder);

    URL folderURL_;
    bool isDropTargeted_ = false;
    FolderManager* folderManager_;
    CopyFailedHandler onCopyFailed_;
};

}  // namespace vt
