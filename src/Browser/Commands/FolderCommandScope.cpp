// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Commands/FolderCommandScope.h"

#include "Browser/Model/FolderManager.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/Log.h"

#include <system_error>
#include <utility>

namespace vt {

namespace fs = std::filesystem;

namespace {

// The targets and the open folder are captured when the scope is constructed, and isStillValid()
// compares them with what the folder model shows at the moment it is asked. The folder is checked
// first, then each target's parent. The first mismatch goes to logRefusal() and ends the check.
std::string folderName(const std::optional<fs::path>& folder) {
    return folder ? platform::lastPathComponent(*folder) : std::string("none");
}

// Both sides standardized, so "/a/b/" and "/a/./b" name the folder "/a/b" does.
bool sameFolder(const std::optional<fs::path>& a, const std::optional<fs::path>& b) {
    if (!a || !b) return !a && !b;
    return platform::standardizedPath(*a) == platform::standardizedPath(*b);
}

}  // namespace

FolderCommandScope::FolderCommandScope(std::string action, std::vector<URL> urls)
    : FolderCommandScope(std::move(action), std::move(urls), FolderManager::shared()) {}

FolderCommandScope::FolderCommandScope(std::string action, std::vector<URL> urls, FolderManager& folderManager)
    : action_(std::move(action)), urls_(std::move(urls)), folderManager_(&folderManager) {
    folder_ = folderManager.currentDirectory().get();
    bool notAFolder = true;
    if (folder_) {
        std::error_code ec;
        // With an error_code, a failed lookup returns false instead of throwing, so a folder that
        // has vanished counts as not a folder and the targets' parents go unchecked.
        notAFolder = !fs::is_directory(*folder_, ec);
    }
    itemsAreFlattened_ = folderManager.includeSubfolders().get() || notAFolder || folderManager.isCatalogFilterActive();
}

bool FolderCommandScope::isStillValid() const {
    const std::optional<URL> current = folderManager_->currentDirectory().get();
    if (!sameFolder(folder_, current)) {
        logRefusal("the folder changed from “" + folderName(folder_) + "” to “" + folderName(current) + "”");
        return false;
    }
    // Having no folder at capture and none now also passes, as sameFolder() takes two empty values
    // as equal; the code below needs a folder to compare with.
    if (itemsAreFlattened_ || !current) return true;

    const fs::path currentPath = platform::standardizedPath(*current);
    for (const URL& url : urls_) {
        // Only the direct parent counts: with “/a/b” open, “/a/b/c.jpg” passes and
        // “/a/b/sub/c.jpg” is refused.
        const fs::path targetFolder = platform::standardizedPath(url).parent_path();
        if (targetFolder != currentPath) {
            logRefusal("“" + url.filename().string() + "” is not in “" + platform::lastPathComponent(*current) +
                       "” but in “" + platform::lastPathComponent(targetFolder) + "”");
            return false;
        }
    }
    return true;
}

void FolderCommandScope::logRefusal(const std::string& reason) const {
    VT_BLOG("📂 command ignored: " + reason + " — " + action_ + " on " + std::to_string(urls_.size()) +
            " files not carried out");
}

}  // namespace vt
