// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/UI/SharedSections/SharedSidebarSection.h"
#include "Platform/Observable/Published.h"
#include "SharedFolders/Catalog/SharedFolderRoots.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace vt {

class FolderManager;
class FolderThumbMirror;
class SharedFoldersViewModel;
class SidebarGroupRow;
class SidebarMenuRow;
struct SharedFolderEntry;

// "From my devices": the folders uploaded as previews from the user's own devices, grouped
// by device and sorted by the device's name, each with its mosaic, count and size, opened
// or revealed from its menu.
class FromMyDeviceSection : public SharedSidebarSection {
    Q_OBJECT
public:
    // `reveal` unset: revealInFinder.
    FromMyDeviceSection(SharedFoldersViewModel& model, FolderManager& folderManager, FolderThumbMirror& thumbs,
                        SharedFolderRoots roots, std::function<void(const std::filesystem::path&)> reveal = {},
                        bool expanded = true, QWidget* parent = nullptr);

    const std::vector<SidebarGroupRow*>& groupRows() const { return groupRows_; }
    const std::vector<SidebarMenuRow*>& rows() const { return rows_; }

private:
    void rebuild();
    SidebarMenuRow* makeRow(const SharedFolderEntry& entry);

    SharedFoldersViewModel& model_;
    FolderManager& folderManager_;
    FolderThumbMirror& thumbs_;
    SharedFolderRoots roots_;
    std::function<void(const std::filesystem::path&)> reveal_;
    platform::Subscription subscription_;
    std::vector<SidebarMenuRow*> rows_;
    std::vector<SidebarGroupRow*> groupRows_;
};

}  // namespace vt
