// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace vt {

// What the participant side needs of the browser's folder model: the favourites pinned in
// the sidebar and the open folder. Every call is made on the main thread. The browser
// installs its folder model behind this; without one nothing is pinned or opened.
class SidebarFavourites {
public:
    using URL = std::filesystem::path;
    virtual ~SidebarFavourites() = default;

    // The favourites' URLs, in sidebar order.
    virtual std::vector<URL> favouriteURLs() const = 0;
    virtual bool isMappedFolder(const URL& url) const = 0;
    // Adds a favourite (and opens it when no folder is open).
    virtual void addMappedFolder(const URL& url) = 0;
    // Removes the favourite at this position of favouriteURLs().
    virtual void removeFavourite(std::size_t index) = 0;
    virtual std::optional<URL> currentDirectory() const = 0;
    virtual void clearCatalogFilter() = 0;
    virtual void navigateTo(const URL& folder) = 0;
    // The browser re-opens a moved folder (or one below it) at its new place.
    virtual void followMovedFolder(const URL& from, const URL& to) = 0;

    // The process-wide one, installed by the browser at launch.
    static void install(std::shared_ptr<SidebarFavourites> favourites);
    static std::shared_ptr<SidebarFavourites> installed();
};

}  // namespace vt
