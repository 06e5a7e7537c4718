// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sidebar/SidebarDrops.h"

#include "Browser/Items/ImageTypeTest.h"
#include "Browser/Model/FolderManager.h"
#include "Platform/Files/FileUtil.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Drag-and-drop traces go to standard output only, never to the log file.
void printDropTrace(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    // Flushed per line so that a trace shows at once even when standard output is buffered.
    std::fflush(stdout);
}

struct Kind {
    bool exists = false;
    bool isDirectory = false;
};

// Follows symbolic links, so a link to a folder counts as a folder. A failed status query does not
// throw; it leaves both flags false, and the path is treated as absent.
Kind kindAt(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    return {!ec && fs::exists(status), !ec && fs::is_directory(status)};
}

}  // namespace

// Compares paths as they are stored, so the caller must standardize first: "/a/b/" and "/a/b" are
// different path values.
bool SidebarDrops::isListed(FolderManager& folderManager, const fs::path& standardized) {
    const auto& list = folderManager.folders().get();
    return std::any_of(list.begin(), list.end(), [&](const MappedFolder& f) { return f.url == standardized; });
}

// Tests existence, then type, then duplicates, and adds the standardized path to the model only
// when all three pass. Any earlier exit leaves the favourites as they were.
void SidebarDrops::handleDroppedOnSidebar(FolderManager& folderManager, const fs::path& url) {
    printDropTrace("📌 handleDroppedOnSidebar called: " + platform::lastPathComponent(url));
    printDropTrace("📍 Full path: " + url.string());
    const fs::path standardized = platform::standardizedPath(url);
    printDropTrace("🔗 Resolved URL: " + standardized.string());
    const Kind kind = kindAt(standardized);
    if (!kind.exists) {
        printDropTrace("❌ Dropped file doesn't exist: " + standardized.string());
        return;
    }
    printDropTrace(std::string("📊 File exists. IsDirectory: ") + (kind.isDirectory ? "true" : "false"));
    if (kind.isDirectory) {
        printDropTrace("✅ Folder dropped on sidebar, adding to list (not navigating): " + standardized.string());
    } else {
        if (!isImageFile(standardized, browserImageTypes())) {
            printDropTrace("❌ Dropped file is not a browsable image: " + standardized.string());
            return;
        }
        printDropTrace("✅ Single photo dropped on sidebar, adding the photo itself: " + standardized.string());
    }
    // Tested on the standardized path, so dropping a listed folder again under another spelling
    // does not add it twice.
    if (isListed(folderManager, standardized)) return;
    folderManager.addMappedFolder(standardized);
}

// The result tells whether the row took the drop, not whether a copy succeeded: a folder already
// listed also gives true, and the outcome of copyIntoFolder is not looked at here.
bool SidebarDrops::handleRowFileDrop(FolderManager& folderManager, const MappedFolder& favourite, const fs::path& dropped,
                                     FolderDropZone::CopyFailedHandler onCopyFailed) {
    // A single photo has no folder to copy into.
    if (favourite.isPhoto) return false;
    if (kindAt(dropped).isDirectory) {
        const fs::path standardized = platform::standardizedPath(dropped);
        if (!isListed(folderManager, standardized)) folderManager.addMappedFolder(standardized);
        return true;
    }
    FolderDropZone zone(favourite.url, folderManager);
    // Set before the copy starts, so that a failure during it can reach the handler.
    zone.setCopyFailedHandler(std::move(onCopyFailed));
    zone.copyIntoFolder(dropped);
    return true;
}

}  // namespace vt
