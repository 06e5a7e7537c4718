// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/MappedFolder.h"
#include "Browser/UI/SidebarFolderRow.h"
#include "Platform/Observable/Published.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

class QMenu;

namespace vt {

class FavoriteThumbnailStore;
class FolderManager;
struct FavoriteSharing;

// One favourite of the sidebar: preview tile, name, count and badges on the generic folder
// row. A click opens it; its menu reveals, publishes, shares or removes it; image files
// dropped on it are copied into it and folders become favourites; dragged onto another row
// it moves there.
class FolderRow : public SidebarFolderRow {
    Q_OBJECT
public:
    // Opens the publish sheet with photos (a seam for the publishing views).
    using PublishSheet = std::function<void(const std::vector<std::filesystem::path>&)>;
    static void setPublishSheet(PublishSheet sheet);
    // Whether the publishing views installed their sheet (without it the command beeps).
    static bool hasPublishSheet();

    FolderRow(MappedFolder folder, std::size_t index, FolderManager& folderManager, FavoriteThumbnailStore& store,
              FavoriteSharing& sharing, QWidget* parent = nullptr);

    const MappedFolder& folder() const { return folder_; }
    std::size_t index() const { return index_; }
    // The tooltips of the badges shown, left to right.
    QStringList badgeTooltips() const;
    // The context menu as it would open now (owned by the caller).
    QMenu* makeContextMenu();

    // Redraws the texts and flags from the models.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString titleHtml() const;
    void rebuildBadges();
    void publishFolderOnline();
    void setDropTargeted(bool targeted);

    MappedFolder folder_;
    std::size_t index_;
    FolderManager& folderManager_;
    FavoriteThumbnailStore& store_;
    FavoriteSharing& sharing_;
    QWidget* badges_ = nullptr;
    bool isDropTargeted_ = false;
    QPoint pressPosition_;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
