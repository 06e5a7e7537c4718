// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/Catalogue/CatalogFolderIndex.h"

#include <functional>

namespace vt {

// Condenses the catalogue to one count and one sum of file-name hashes per parent folder, and
// compares fresh listings with that. A reset replaces the held summaries, while the listings
// already answered outlive it, which keeps a lasting disagreement from asking for rebuild after
// rebuild.
void CatalogFolderIndex::add(Summary& summary, const std::filesystem::path& image) {
    ++summary.count;
    summary.names += std::hash<std::string>{}(image.filename().string());
}

void CatalogFolderIndex::reset(const std::vector<ImageFile>& images) {
    // The answers stay: a folder the walk still sees otherwise is not asked about again.
    folders_.clear();
    for (const ImageFile& image : images) add(folders_[image.url().parent_path().string()], image.url());
}

bool CatalogFolderIndex::asksForRebuild(const std::filesystem::path& folder, const std::vector<ImageFile>& listed) {
    Summary seen;
    for (const ImageFile& image : listed)
        if (image.url().parent_path() == folder) add(seen, image.url());
    const std::string key = folder.string();
    const auto held = folders_.find(key);
    // A folder the catalogue does not hold counts as empty: a listing without images there asks
    // for nothing, one with a single image does.
    if (held == folders_.end() ? seen.count == 0 : held->second == seen) return false;
    const auto answered = answered_.find(key);
    if (answered != answered_.end() && answered->second == seen) return false;
    answered_[key] = seen;
    return true;
}

}  // namespace vt
