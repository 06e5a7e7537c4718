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
    // Library sync is on; without it the folders get none of their owners' later changes.
    // Unset: the library sync manager's.
    platform::Published<bool>* syncEnabled = nullptr;
    // Turns library sync on as Settings does, asking first. Unset: the one the program installs.
    std::function<void(QWidget* parent)> turnOnSync;
};

// "Shared with me": the folders other people share with the user, grouped by the sharer
// (named groups by name, the unnamed folders last without a group line), each with its
// mosaic, count and size, a read-only badge where edits are off, and the commands to open,
// refresh or stop participating. A failed leave shows its error in orange under the groups.
// While library sync is off, a note under the folders says they stay as they are and offers
// to turn sync on.
class SharedWithMeSection : public SharedSidebarSection {
    Q_OBJECT
public:
    // The program's way to turn library sync on (the Settings switch's confirmation).
    static void installTurnOnSync(std::function<void(QWidget* parent)> turnOn);
    static bool hasTurnOnSync();

    SharedWithMeSection(SharedFoldersViewModel& model, FolderManager& folderManager, FolderThumbMirror& thumbs,
                        SharedFolderRoots roots, SharedWithMeServices services = {}, bool expanded = true,
                        QWidget* parent = nullptr);

    const std::vector<SidebarGroupRow*>& groupRows() const { return groupRows_; }
    const std::vector<SidebarMenuRow*>& rows() const { return rows_; }
    // The orange line of the last failed leave; hidden when there is none.
    QLabel* errorLabel() const { return error_; }
    // The note shown while library sync is off; null while it is on or nothing is shared.
    QWidget* syncOffNote() const { return syncOffNote_; }

private:
    void rebuild();
    SidebarMenuRow* makeRow(const SharedFolderEntry& entry, bool showsOwnerInSubtitle);
    void confirmAndLeave(const SharedFolderEntry& entry);
    void addSyncOffNote();

    SharedFoldersViewModel& model_;
    FolderManager& folderManager_;
    FolderThumbMirror& thumbs_;
    SharedFolderRoots roots_;
    SharedWithMeServices services_;
    QLabel* error_ = nullptr;
    QWidget* syncOffNote_ = nullptr;
    std::vector<platform::Subscription> subscriptions_;
    std::vector<SidebarMenuRow*> rows_;
    std::vector<SidebarGroupRow*> groupRows_;
};

}  // namespace vt
