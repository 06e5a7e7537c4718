// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/FolderRow.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Sidebar/FavoriteDragPayload.h"
#include "Browser/Sidebar/FavoriteOrder.h"
#include "Browser/Sidebar/FavoriteRowFacts.h"
#include "Browser/Sidebar/FavoriteSharing.h"
#include "Browser/Sidebar/PublishFolderImages.h"
#include "Browser/Sidebar/SidebarDrops.h"
#include "Browser/UI/FavoriteThumbnailView.h"
#include "Browser/UI/FolderDropZoneView.h"
#include "Browser/UI/SidebarSymbol.h"
#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/MenuText.h"
#include "Platform/Workspace/Workspace.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QWidgetAction>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Runs one favourites row: a tap navigates to its folder, a menu offers commands, and the row is
// both a drag source and a drop target. refresh() recomputes the selection, title, subtitle and
// badges from the folder model, preview store and sharing state, and runs again when one of them
// reports a change or the drop highlight flips. Reordering travels as text: mouseMoveEvent()
// writes this row's index into the drag, and the row that receives it asks for the move. Changes
// to the list itself are posted to the main queue, because they can delete the row that asked for
// them.
constexpr int kTileSide = 48;

// One sheet serves all rows. As a local static it is built on first use, and it stays empty until
// setPublishSheet() fills it.
FolderRow::PublishSheet& publishSheet() {
    static FolderRow::PublishSheet sheet;
    return sheet;
}

// One badge symbol, 12 points, with its own tooltip.
class RowBadge : public QWidget {
public:
    RowBadge(QString symbol, QColor colour, const QString& tooltip, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), colour_(colour) {
        setFixedSize(16, 16);
        setToolTip(tooltip);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The 12 point symbol sits in the 16 point widget with a margin of 2 on each side.
        paintSidebarSymbol(p, symbol_, QRectF(2, 2, 12, 12), colour_);
    }

private:
    QString symbol_;
    QColor colour_;
};

// An unavailable folder gets a plain tile that does not touch the preview store.
QWidget* makeThumbnail(const MappedFolder& folder, FavoriteThumbnailStore& store) {
    if (!folder.isAvailable) return new UnavailableFavoriteTile(kTileSide);
    return new FavoriteThumbnailView(folder.url, kTileSide, folder.isPhoto, store);
}

// Writes the alpha as a fraction with two decimals: black at 0.6 becomes rgba(0,0,0,0.60).
QString htmlColour(const QColor& colour) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(colour.alphaF(), 'f', 2));
}

// URLs that are not local files, such as web links, are dropped from the result, so an empty list
// means there is nothing to copy. Null data gives an empty list too.
std::vector<fs::path> droppedLocalFiles(const QMimeData* data) {
    std::vector<fs::path> files;
    if (!data) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    return files;
}

}  // namespace

void FolderRow::setPublishSheet(PublishSheet sheet) { publishSheet() = std::move(sheet); }

bool FolderRow::hasPublishSheet() { return bool(publishSheet()); }

// The base class is initialised first, so makeThumbnail() reads the folder before it is moved into
// folder_. The model, store and sharing state are held by reference and must outlive the row.
FolderRow::FolderRow(MappedFolder folder, std::size_t index, FolderManager& folderManager,
                     FavoriteThumbnailStore& store, FavoriteSharing& sharing, QWidget* parent)
    : SidebarFolderRow(makeThumbnail(folder, store), new QWidget, parent),
      folder_(std::move(folder)),
      index_(index),
      folderManager_(folderManager),
      store_(store),
      sharing_(sharing) {
    setAcceptDrops(true);
    setObjectName(QStringLiteral("FolderRow"));
    badges_ = accessory();
    // rebuildBadges() adds to this layout, so it must exist before the first refresh().
    auto* badgeLayout = new QHBoxLayout(badges_);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->setSpacing(4);
    onTap = [this] { folderManager_.navigateTo(folder_.url); };
    subscriptions_.push_back(folderManager_.currentDirectory().subscribe([this](const auto&) { refresh(); }));
    subscriptions_.push_back(store_.previews().subscribe([this](const auto&) { refresh(); }));
    // The badges arrive after launch and change with every share or stop-sharing.
    if (sharing_.observeBadges) subscriptions_.push_back(sharing_.observeBadges([this] { refresh(); }));
    // Fills the row once, without waiting for a change to be reported.
    refresh();
}

QString FolderRow::titleHtml() const {
    const FavoriteRowFacts::Name name = FavoriteRowFacts::rowName(folder_);
    const QColor primary = palette().color(QPalette::WindowText);
    // Selection wins over the drop highlight: black when selected, white when only targeted, else
    // the palette's text colour. The extension follows the same order in a fainter tone.
    QColor nameColour = isSelected() ? QColor(Qt::black) : isDropTargeted_ ? QColor(Qt::white) : primary;
    QColor extensionColour = primary;
    extensionColour.setAlphaF(0.6f);
    if (isSelected()) extensionColour = QColor::fromRgbF(0, 0, 0, 0.55f);
    else if (isDropTargeted_) extensionColour = QColor::fromRgbF(1, 1, 1, 0.8f);
    // Names are escaped because they may contain markup: "a&b" becomes "a&amp;b". Passing both
    // values to one arg() call also keeps a "%1" inside a name from being replaced.
    QString html = QStringLiteral("<span style=\"color:%1\">%2</span>")
                       .arg(htmlColour(nameColour), QString::fromStdString(name.base).toHtmlEscaped());
    if (!name.extension.empty())
        html += QStringLiteral("<span style=\"color:%1\">.%2</span>")
                    .arg(htmlColour(extensionColour), QString::fromStdString(name.extension).toHtmlEscaped());
    return html;
}

void FolderRow::refresh() {
    const bool selected = FavoriteRowFacts::isCurrentFolder(folderManager_.currentDirectory().get(), folder_.url);
    // The flags go first, since titleHtml() and rebuildBadges() choose their colours by
    // isSelected().
    setFlags(selected, isDropTargeted_, !folder_.isAvailable);
    setRichTitle(titleHtml());
    const auto subtitle =
        FavoriteRowFacts::subtitle(folder_, store_.photoCount(folder_.url), store_.totalBytes(folder_.url), sharing_);
    setSubtitle(subtitle.text ? std::optional<QString>(QString::fromStdString(*subtitle.text)) : std::nullopt,
                tr(subtitle.tooltip.c_str()));
    rebuildBadges();
}

void FolderRow::rebuildBadges() {
    // findChildren() returns a separate list, so the badges can be deleted while looping. Deleting
    // a widget also takes it out of the layout.
    for (QWidget* old : badges_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    const QColor selectedColour = QColor::fromRgbF(0, 0, 0, 0.7f);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    if (FavoriteRowFacts::isOnExternalDisk(folder_.url)) {
        const bool available = folder_.isAvailable;
        // Orange marks a disconnected disk only while the row is unselected; on a selected row the
        // symbol and tooltip tell the difference.
        const QColor colour = isSelected() ? selectedColour : available ? secondary : QColor(255, 149, 0);
        badges_->layout()->addWidget(new RowBadge(
            available ? QStringLiteral("externaldrive.fill") : QStringLiteral("externaldrive.badge.xmark"), colour,
            available ? tr("On an external disk") : tr("External disk not connected"), badges_));
    }
    // isShared may be unset, in which case there is no sharing badge.
    if (sharing_.isShared && sharing_.isShared(folder_.url)) {
        const QColor colour = isSelected() ? selectedColour : palette().color(QPalette::Highlight);
        badges_->layout()->addWidget(new RowBadge(QStringLiteral("person.crop.circle.badge.checkmark"), colour,
                                                  tr("Shared with other people via the cloud store"), badges_));
    }
}

// Reads the tips back from the badge widgets, so they follow the order of creation: disk first,
// then sharing.
QStringList FolderRow::badgeTooltips() const {
    QStringList tips;
    for (QWidget* badge : badges_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        tips << badge->toolTip();
    return tips;
}

// The menu is a child of the row. A caller that wants it gone sooner must arrange that, as
// contextMenuEvent() does.
QMenu* FolderRow::makeContextMenu() {
    auto* menu = new QMenu(this);
    const fs::path url = folder_.url;
    menu->addAction(tr("Show in File Manager"), [url] { (void)platform::Workspace::activateFileViewerSelecting({url}); });
    menu->addAction(tr("Publish Folder Online…"), [this] { publishFolderOnline(); });
    menu->addSeparator();
    const auto beepUnless = [](const std::function<void(const fs::path&)>& command, const fs::path& where) {
        // The sharing commands arrive with the shared-folder views; until then they beep.
        if (command) command(where);
        else QApplication::beep();
    };
    const auto state = FavoriteRowFacts::sharingMenu(url, sharing_);
    switch (state.kind) {
    case FavoriteRowFacts::SharingMenu::insideMirror:
    case FavoriteRowFacts::SharingMenu::insideShare:
        // Inside a mirror or another share, one disabled line takes the place of the sharing
        // commands.
        menu->addAction(menuItemText(state.line))->setEnabled(false);
        break;
    case FavoriteRowFacts::SharingMenu::sharedFolder:
        menu->addAction(tr("Sharing Options…"), [this, url, beepUnless] { beepUnless(sharing_.showSharingOptions, url); });
        menu->addAction(tr("Manage People…"), [this, url, beepUnless] { beepUnless(sharing_.showParticipants, url); });
        menu->addAction(tr("Stop Sharing"), [this, url, beepUnless] { beepUnless(sharing_.confirmStopSharing, url); });
        break;
    case FavoriteRowFacts::SharingMenu::shareable:
        menu->addAction(tr("Share Folder…"), [this, url, beepUnless] { beepUnless(sharing_.shareFolder, url); });
        break;
    }
    menu->addSeparator();
    menu->addAction(tr("Remove from Favorites"), [this] {
        // The row goes with the list it belonged to: act on a copy, after the menu has closed.
        platform::onMain([model = &folderManager_, folder = folder_] { model->removeMappedFolder(folder); });
    });
    return menu;
}

// A photo goes to the sheet directly. A folder's images are gathered on a background queue and
// then handed to the main queue, where the sheet opens. Neither step captures the row, so it may
// be deleted in between. No images, or no sheet set, gives a beep.
void FolderRow::publishFolderOnline() {
    const auto show = [](const std::vector<fs::path>& photos) {
        if (photos.empty() || !publishSheet()) {
            QApplication::beep();
            return;
        }
        publishSheet()(photos);
    };
    if (folder_.isPhoto) {
        show({folder_.url});
        return;
    }
    platform::DispatchQueue::global(platform::QoS::userInitiated)->async([folder = folder_.url, show] {
        auto photos = publishFolderImages(folder);
        platform::onMain([photos = std::move(photos), show] { show(photos); });
    });
}

void FolderRow::changeEvent(QEvent* event) {
    SidebarFolderRow::changeEvent(event);
    // The title's colours come from the palette.
    if (event->type() == QEvent::PaletteChange) setRichTitle(titleHtml());
}

void FolderRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu();
    // popup() returns at once while the menu is still open, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void FolderRow::mousePressEvent(QMouseEvent* event) {
    // Kept as the starting point for the drag distance in mouseMoveEvent().
    pressPosition_ = event->position().toPoint();
    SidebarFolderRow::mousePressEvent(event);
}

void FolderRow::mouseMoveEvent(QMouseEvent* event) {
    if (!isPressed() || !(event->buttons() & Qt::LeftButton)) return;
    // Small movements still count as a click. With a start distance of 10, moving 4 right and 5
    // down gives 9 and is ignored; one more pixel starts the drag.
    if ((event->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance()) return;
    cancelTap();
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(FavoriteDragPayload::make(index_)));
    drag->setMimeData(data);
    // The drag picture is the row at half width. The lower bound of 1 keeps a very narrow row from
    // asking for a width of 0.
    drag->setPixmap(grab().scaledToWidth(std::max(1, width() / 2), Qt::SmoothTransformation));
    // Returns only when the drag has ended.
    drag->exec(Qt::MoveAction | Qt::CopyAction);
}

void FolderRow::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    // Files are tested before text because a file drag may carry text as well and would otherwise
    // pass for a reorder.
    if (!droppedLocalFiles(data).empty()) {
        event->acceptProposedAction();
        setDropTargeted(true);
    } else if (data->hasText()) {
        // Reordering shows no hover state.
        event->acceptProposedAction();
    }
}

void FolderRow::dragLeaveEvent(QDragLeaveEvent*) { setDropTargeted(false); }

void FolderRow::dropEvent(QDropEvent* event) {
    setDropTargeted(false);
    const QMimeData* data = event->mimeData();
    const auto files = droppedLocalFiles(data);
    if (!files.empty()) {
        // Only the first item is taken.
        QPointer<FolderRow> self(this);
        // The failure handler holds only a guarded pointer, so it can still report after the row
        // is gone.
        const bool accepted = SidebarDrops::handleRowFileDrop(
            folderManager_, folder_, files.front(), [self](const std::string& description) {
                showCopyFailedAlert(self ? self->window() : nullptr, description);
            });
        if (accepted) event->acceptProposedAction();
        return;
    }
    event->acceptProposedAction();
    if (!data->hasText()) return;
    const auto from = FavoriteDragPayload::parse(data->text().toStdString(), folderManager_.folders().get().size());
    // Text that does not parse as a favourite's position ends here, and the order stays as it was.
    if (!from) return;
    // Posted rather than called, since the move can rebuild the list and delete this row while its
    // dropEvent() is still running. The task carries the model and both positions, not the row.
    platform::onMain([model = &folderManager_, from = *from, to = index_] { FavoriteOrder::moveFavorite(*model, from, to); });
}

void FolderRow::setDropTargeted(bool targeted) {
    // Skips the full refresh, which rebuilds the badges, when nothing has changed.
    if (isDropTargeted_ == targeted) return;
    isDropTargeted_ = targeted;
    refresh();
}

}  // namespace vt
