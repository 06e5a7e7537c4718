// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/Catalogue/CatalogTreeWalk.h"

#include "Utils/Logging/Log.h"

#include <vector>

namespace vt {

namespace fs = std::filesystem;

namespace {

void logPassedOver(const fs::path& folder, const std::error_code& error) {
    VT_BLOG("⚠️ Catalog: passing over " + folder.string() + ": " + error.message());
}

}  // namespace

fs::directory_iterator openFolderListing(const fs::path& folder, std::error_code& error) {
    return fs::directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
}

bool walkFolderTree(const fs::path& root, const std::function<TreeStep(const fs::path&)>& visit,
                    const OpenFolderListing& open) {
    std::error_code error;
    std::vector<fs::directory_iterator> folders;
    folders.push_back(open(root, error));
    if (error) return true;  // a root that cannot be listed contributes nothing

    while (!folders.empty()) {
        fs::directory_iterator& listing = folders.back();
        if (listing == fs::directory_iterator()) {
            folders.pop_back();
            continue;
        }
        const fs::path url = listing->path();
        listing.increment(error);
        if (error) {
            logPassedOver(url.parent_path(), error);
            listing = fs::directory_iterator();
            error.clear();
        }
        const TreeStep step = visit(url);
        if (step == TreeStep::stop) return false;
        if (step != TreeStep::descend) continue;
        auto inner = open(url, error);
        if (error) {
            logPassedOver(url, error);
            error.clear();
            continue;
        }
        folders.push_back(std::move(inner));
    }
    return true;
}

}  // namespace vt
