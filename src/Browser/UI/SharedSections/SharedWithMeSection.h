// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/UI/SharedSections/SharedSidebarSection.h"
#include "Platform/Observable/Published.h"
#include "SharedFolders/Catalog/SharedFolderRoots.h"

#include <functional>
#include <vector>

class QLabel;

namespace vt {

class FolderManager;
class FolderThumbMirror;
class SharedFoldersViewModel;
class SidebarGroupRow;
class SidebarMenuRow;
struct SharedFolderEntry;

// What a "Shared with me" row needs beyond the model.
struct SharedWithMeServices {
    // "Refresh sharing status": the shared zones are read again. Unset: library sync's hook.
    std::function<void()> refreshSharedFolders;
    // The "Stop participating" question; true for "Stop". Unset: a warning alert.
    std::function<bool(const QString& title, const QString& message)> confirmLeave;
};

// "Shared with me": the folders other people share with the user, grouped by the sharer
// (named groups by name, the unnamed folders last without a group line), each with its
// mosaic, count and size, a read-only badge where edits are off, and the commands to open,
// refresh or stop participating. A failed leave shows its error in orange under the groups.
class SharedWithMeSection : public SharedSidebarSection {
    Q_OBJECT
public:
    SharedWithMeSection(SharedFoldersViewModel& model, FolderManager& folderManager, FolderThumbMirror& thumbs,
                        SharedFolderRoots roots, SharedWithMeServices services = {}, bool expanded = true,
                        QWidget* parent = nullptr);

    const std::vector<SidebarGroupRow*>& groupRows() const { return groupRows_; }
    const std::vector<SidebarMenuRow*>& rows() const { return rows_; }
    // The orange line of the last failed leave; hidden when there is none.
    QLabel* errorLabel() const { return error_; }

private:
    void rebuild();
    SidebarMenuRow* makeRow(const SharedFolderEntry& entry, bool showsOwnerInSubtitle);
    void confirmAndLeave(const SharedFolderEntry& entry);

    SharedFoldersViewModel& model_;
    FolderManager& folderManager_;
    FolderThumbMirror& thumbs_;
    SharedFolderRoots roots_;
    SharedWithMeServices services_;
    QLabel* error_ = nullptr;
    std::vector<platform::Subscription> subscriptions_;
    std::vector<SidebarMenuRow*> rows_;
    std::vector<SidebarGroupRow*> groupRows_;
};

}  // namespace vt
