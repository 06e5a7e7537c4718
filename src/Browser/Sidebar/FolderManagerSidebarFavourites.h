// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Participant/SidebarFavourites.h"

#include <memory>

namespace vt {

class FolderManager;

// The shared-folder participant side's view of the sidebar: the folder model's favourites
// and open folder. Main thread, like the model.
class FolderManagerSidebarFavourites final : public SidebarFavourites {
public:
    // The model must outlive this object (the shared model always does).
    explicit FolderManagerSidebarFavourites(FolderManager& model) : model_(model) {}
    // Installs one over the shared folder model for the shared-folder services.
    static void installShared();

    std::vector<URL> favouriteURLs() const override;
    bool isMappedFolder(const URL& url) const override;
    void addMappedFolder(const URL& url) override;
    void removeFavourite(std::size_t index) override;
    std::optional<URL> currentDirectory() const override;
    void clearCatalogFilter() override;
    void navigateTo(const URL& folder) override;
    void followMovedFolder(const URL& from, const URL& to) override;

private:
    FolderManager& model_;
};

}  // namespace vt
