// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/DropZone/FolderDropZone.h"

#include "Browser/Model/FolderManager.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Types/UniformType.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Copies one dropped image into a folder without replacing anything. copyIntoFolder() first turns
// away missing files, directories, other extensions and files already in the folder, then hands
// the rest to performCopy() on a global queue. That picks a free name, copies, and queues its
// results on the main queue: the notification and then the refresh, or the failure handler. The
// job carries its own copies of the paths and the handler, but only a pointer to the folder model.
constexpr int kNameRetries = 8;

void printDropZoneLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

FolderDropZone::FolderDropZone(URL folderURL) : FolderDropZone(std::move(folderURL), FolderManager::shared()) {}

FolderDropZone::FolderDropZone(URL folderURL, FolderManager& folderManager)
    : folderURL_(std::move(folderURL)), folderManager_(&folderManager) {}

const std::vector<std::string>& FolderDropZone::acceptedExtensions() {
    // Built once, on the first call. The lookup compares whole strings with lowercaseExtension(),
    // so an entry with capitals would never match.
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> list{"jpg", "jpeg", "png", "tiff", "tif"};
        for (const auto& heif : platform::heifStillImageExtensions()) list.push_back(heif);
        for (const char* other : {"gif", "bmp", "webp"}) list.emplace_back(other);
        return list;
    }();
    return extensions;
}

bool FolderDropZone::handleDrop(const std::vector<URL>& droppedFiles) {
    if (droppedFiles.empty()) return false;
    // The view hands over file URLs it already holds, on the main thread.
    copyIntoFolder(droppedFiles.front());
    // True says only that something was dropped: a file that copyIntoFolder() turns away, or a
    // copy that fails later, gives the same answer.
    return true;
}

void FolderDropZone::copyIntoFolder(const URL& source) {
    std::error_code ec;
    if (!fs::exists(source, ec) || fs::is_directory(source, ec)) return;
    const auto& accepted = acceptedExtensions();
    if (std::find(accepted.begin(), accepted.end(), platform::lowercaseExtension(source)) == accepted.end()) return;
    // Without this check, a file dropped on the folder it already lies in would be duplicated
    // there as a “(copy)”.
    if (platform::standardizedPath(source).parent_path() == platform::standardizedPath(folderURL_)) {
        printDropZoneLine("Source and destination folders are the same, skipping copy");
        return;
    }
    // The copy outlives the zone when its view goes away meanwhile; the free name is looked
    // for there too, off the main thread.
    platform::DispatchQueue::global(platform::QoS::userInitiated)->async(
        [source, folder = folderURL_, model = folderManager_, handler = onCopyFailed_] {
            // The handler was copied when the job was queued, so setting another one afterwards
            // does not affect this copy.
            performCopy(source, folder, *model, handler);
        });
}

void FolderDropZone::performCopy(const URL& source, const URL& folder, FolderManager& folderManager,
                                 const CopyFailedHandler& onCopyFailed) {
    // Never replaces anything; a name taken since it was chosen moves on to the next free one.
    URL target = uniqueDestination(source.filename().string(), folder);
    Status copied = platform::copyFileNoReplace(source, target);
    // Only EEXIST is worth another name; any other error ends the loop at once. With the first try
    // above, at most 9 copies are attempted, and an error still left then is reported as the
    // failure.
    for (int attempt = 0; !copied && copied.error().code == EEXIST && attempt < kNameRetries; ++attempt) {
        target = uniqueDestination(source.filename().string(), folder);
        copied = platform::copyFileNoReplace(source, target);
    }
    if (copied) {
        printDropZoneLine("✅ Copied " + source.filename().string() + " to " + platform::lastPathComponent(folder));
        platform::onMain([folder, source] { postFileCopied(folder, source); });
        platform::onMain([folder, model = &folderManager] { refreshIfShowing(*model, folder); });
        return;
    }
    const std::string description = copied.error().message;
    printDropZoneLine("❌ Failed to copy file: " + description);
    platform::onMain([handler = onCopyFailed, description] {
        // No handler may have been set, and calling an empty std::function throws.
        if (handler) handler(description);
    });
}

FolderDropZone::URL FolderDropZone::uniqueDestination(const std::string& fileName, const URL& folder) {
    const URL plain = folder / fileName;
    if (!platform::entryExists(plain)) return plain;
    const fs::path name(fileName);
    const std::string base = name.stem().string();
    std::string extension = name.extension().string();
    // extension() includes its dot and the names below add their own. A taken “beach.JPG” splits
    // into “beach” and “JPG”, giving “beach (copy).JPG”, then “beach (copy 2).JPG”.
    if (!extension.empty()) extension.erase(0, 1);
    URL candidate = folder / (base + " (copy)." + extension);
    for (int n = 2; platform::entryExists(candidate); ++n) candidate = folder / (base + " (copy " + std::to_string(n) + ")." + extension);
    return candidate;
}

void FolderDropZone::postFileCopied(const URL& folder, const URL& source) {
    platform::NotificationCenter::defaultCenter().post(
        "FileCopiedToFolder", nullptr, {{"folderURL", Value(folder)}, {"fileName", Value(source.filename().string())}});
}

void FolderDropZone::refreshIfShowing(const URL& folder) { refreshIfShowing(*folderManager_, folder); }

// The browser may have moved on while the copy ran, so the open folder is read only now; if it is
// another one, or none, nothing is rescanned.
void FolderDropZone::refreshIfShowing(FolderManager& folderManager, const URL& folder) {
    const auto& current = folderManager.currentDirectory().get();
    if (current && platform::standardizedPath(*current) == platform::standardizedPath(folder))
        folderManager.refreshCurrentDirectory();
}

}  // namespace vt
