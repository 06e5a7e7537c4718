// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"

#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace vt {

class FavoriteThumbnailStore;
class FolderManager;
class FolderRow;
class SidebarSectionHeader;
class VStackSplitView;
struct FavoriteSharing;

// The browser window's sidebar: "Add Folder…", the favourites (and the shared-folder sections)
// in a scrolling column with the thumbnail progress strip at its foot, and the filter panel
// below a draggable divider. Folders and photos dropped on the column become favourites;
// while the grid drags photos the column invites a drop.
class FolderBrowserView : public QWidget {
    Q_OBJECT
public:
    // The views other parts of the program contribute; each absent one leaves its place empty.
    using ViewFactory = std::function<QWidget*()>;
    using SectionsFactory = std::function<std::vector<QWidget*>()>;
    static void setFilterPanelFactory(ViewFactory factory);
    static void setProgressStripFactory(ViewFactory factory);
    // The sections of folders shared with the user, shared by the user and from other Macs.
    static void setSharedSectionsFactory(SectionsFactory factory);
    // Whether the three factories above are set.
    static bool hasEveryFactory();

    // On the shared folder model, preview store and sharing state.
    explicit FolderBrowserView(QWidget* parent = nullptr);
    FolderBrowserView(FolderManager& folderManager, FavoriteThumbnailStore& store, FavoriteSharing& sharing,
                      platform::NotificationCenter& notifications, QWidget* parent = nullptr);
    ~FolderBrowserView() override;

    QWidget* favoritesColumn() const { return column_; }
    QAbstractButton* addFolderButton() const { return addButton_; }
    SidebarSectionHeader* favoritesHeader() const { return header_; }
    VStackSplitView* splitView() const { return split_; }
    QWidget* dropInvitation() const { return overlay_; }
    std::vector<FolderRow*> rows() const;

    bool sidebarDropTargeted() const { return sidebarDropTargeted_; }
    bool gridDragActive() const { return gridDragActive_; }
    bool favoritesExpanded() const { return favoritesExpanded_; }

    // The open panel of "Add Folder…", shown free-standing.
    void chooseFoldersToAdd();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void rebuildRows();
    void updateOverlay();
    void startObserving();

    FolderManager& folderManager_;
    FavoriteThumbnailStore& store_;
    FavoriteSharing& sharing_;
    platform::NotificationCenter& notifications_;

    QWidget* column_ = nullptr;
    QAbstractButton* addButton_ = nullptr;
    SidebarSectionHeader* header_ = nullptr;
    QWidget* rowsBox_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QWidget* overlay_ = nullptr;
    VStackSplitView* split_ = nullptr;

    bool sidebarDropTargeted_ = false;
    bool gridDragActive_ = false;
    bool favoritesExpanded_ = true;

    std::vector<platform::Subscription> subscriptions_;
    std::vector<platform::ScopedObservation> observations_;
};

}  // namespace vt
