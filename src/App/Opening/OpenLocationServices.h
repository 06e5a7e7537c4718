// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace vt {

// The folder-model operations that opening a location handed over by the desktop calls.
// `shared()` binds them to the shared folder model and selection; tests give their own.
struct OpenLocationServices {
    using URL = std::filesystem::path;

    // The favourites' URLs, in list order.
    std::function<std::vector<URL>()> mappedFolderURLs;
    std::function<void(const URL& folder)> addMappedFolder;
    std::function<void()> clearCatalogFilter;
    std::function<void(const URL& folder)> navigateTo;
    // Selects the image once the folder model lists it, within the reveal deadline; a newer
    // reveal replaces an older one.
    std::function<void(const URL& image)> revealImage;

    static OpenLocationServices shared();
};

}  // namespace vt
