// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sidebar/PublishFolderImages.h"

#include "Browser/Items/ImageTypeTest.h"
#include "Cache/FolderPreview/FolderPreviewCache.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

// Collects the entries directly inside a folder that pass the image test, leaving out dot names,
// and sorts them by localized name.
std::vector<fs::path> publishFolderImages(const fs::path& folder) {
    std::vector<fs::path> images;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // The error_code overload reports a folder that cannot be opened here instead of throwing.
    if (ec) return {};
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return {};
        const fs::path& entry = it->path();
        if (entry.filename().string().starts_with('.')) continue;
        if (isImageFile(entry, browserImageTypes())) images.push_back(entry);
    }
    sortURLsByLocalizedName(images);
    return images;
}

}  // namespace vt
