// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/Catalogue/CatalogTreeWalk.h"

#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/Log.h"

#include <vector>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Walks a folder tree depth first, with a stack of open directory listings in place of recursion.
// A callback sees each entry and decides whether its folder is pushed on the stack. A listing that
// fails is logged and noted as a gap, and the walk goes on with what remains on the stack.
void logPassedOver(const fs::path& folder, const std::error_code& error) {
    VT_BLOG("⚠️ Catalog: passing over " + folder.string() + ": " + error.message());
}

}  // namespace

fs::directory_iterator openFolderListing(const fs::path& folder, std::error_code& error) {
    return fs::directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
}

bool walkFolderTree(const fs::path& root, const std::function<TreeStep(const fs::path&)>& visit,
                    const OpenFolderListing& open, TreeWalkGaps* gaps) {
    struct Folder {
        fs::path path;
        fs::directory_iterator listing;
        bool broken = false;
    };
    auto passOver = [&](const fs::path& folder, const std::error_code& error) {
        logPassedOver(folder, error);
        if (gaps) gaps->passedOver.push_back(folder);
    };

    std::error_code error;
    std::vector<Folder> folders;
    folders.push_back({root, open(root, error)});
    if (error) {
        // A root that cannot be listed contributes nothing; one that is there but unreadable
        // is a gap.
        if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) passOver(root, error);
        return true;
    }

    while (!folders.empty()) {
        Folder& folder = folders.back();
        // A default-constructed iterator is the end of a listing. A folder whose reading broke off
        // is set to it below, so it leaves the stack here too, but without being noted as listed.
        if (folder.listing == fs::directory_iterator()) {
            if (gaps && !folder.broken) gaps->listed.insert(platform::standardizedPath(folder.path).string());
            folders.pop_back();
            continue;
        }
        const fs::path url = folder.listing->path();
        // The listing moves on before the visit, since the push_back below can reallocate the
        // stack and leave `folder` dangling. That is also why the path was copied first. When the
        // step fails, the entry already read is still visited.
        folder.listing.increment(error);
        if (error) {
            passOver(folder.path, error);
            folder.listing = fs::directory_iterator();
            folder.broken = true;
            error.clear();
        }
        const TreeStep step = visit(url);
        if (step == TreeStep::stop) return false;
        if (step != TreeStep::descend) continue;
        auto inner = open(url, error);
        if (error) {
            passOver(url, error);
            error.clear();
            continue;
        }
        folders.push_back({url, std::move(inner)});
    }
    return true;
}

}  // namespace vt
