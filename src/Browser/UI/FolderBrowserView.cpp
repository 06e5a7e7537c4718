// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/FolderBrowserView.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Sidebar/FavoriteSharing.h"
#include "Browser/Sidebar/SidebarDrops.h"
#include "Browser/UI/FolderRow.h"
#include "Browser/UI/SidebarSectionHeader.h"
#include "Browser/UI/SidebarSymbol.h"
#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/FoldersPanel.h"
#include "Platform/UI/SystemFont.h"
#include "Utils/UI/VStackSplitView.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Assembles a sidebar: a column with an add button, a list of favourite folders and optional extra
// sections, split from a filter panel below. The factories kept here supply the pieces made
// elsewhere and are read while a view is being built, so they have to be set before that. The
// folder model's list drives the rows, which are rebuilt whole on each publication. Drops on the
// column and grid drag notifications share one overlay, and dropped files are passed to the model
// through the main queue.
struct Factories {
    FolderBrowserView::ViewFactory filterPanel;
    FolderBrowserView::ViewFactory progressStrip;
    FolderBrowserView::SectionsFactory sharedSections;
};

// One set for all views, created on first use, so setters may run early without depending on the
// order of static initialisation.
Factories& factories() {
    static Factories all;
    return all;
}

QColor secondaryTextColour(const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
}

// "Add Folder…": a symbol and a label centred on a faint rounded plate as wide as the column.
class AddFolderButton : public QAbstractButton {
public:
    explicit AddFolderButton(QWidget* parent) : QAbstractButton(parent) {
        setText(QObject::tr("Add Folder…"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Only the height of 32 is binding, because the size policy lets the width expand.
    QSize sizeHint() const override { return {200, 32}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 8, 8);
        // The plate brightens while the button is held down.
        p.fillPath(plate, QColor::fromRgbF(1, 1, 1, isDown() ? 0.14f : 0.08f));
        const QFont font = platform::systemFont(13, QFont::Medium);
        p.setFont(font);
        const int textWidth = p.fontMetrics().horizontalAdvance(text());
        const double symbol = 14;
        // Symbol, gap and text are centred as one group: with a width of 200 and text 80 wide the
        // total is 100, the symbol starts at 50 and the text at 70.
        const double total = symbol + 6 + textWidth;
        const double x = (width() - total) / 2;
        const QColor colour = palette().color(QPalette::WindowText);
        paintSidebarSymbol(p, QStringLiteral("plus.circle.fill"), QRectF(x, (height() - symbol) / 2, symbol, symbol), colour);
        p.setPen(colour);
        p.drawText(QRectF(x + symbol + 6, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// "Drag here" over the whole column: it paints over the rows and lets every mouse event through.
class DropInvitation : public QWidget {
public:
    explicit DropInvitation(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("DropInvitation"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Fills with the window colour first, which hides the rows beneath the invitation.
        p.fillRect(rect(), palette().color(QPalette::Window));
        QPen dash(secondaryTextColour(palette()), 2);
        dash.setDashPattern({3.5, 2.5});  // 7 on, 5 off at a width of 2
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        // Inset 8 points, the line inside the rounded rectangle's bounds.
        p.drawRoundedRect(QRectF(rect()).adjusted(9, 9, -9, -9), 12, 12);
        p.setPen(secondaryTextColour(palette()));
        p.setFont(platform::systemFont(15, QFont::DemiBold));
        p.drawText(rect(), Qt::AlignCenter, tr("Drag here"));
    }
};

// Keeps local files and folders in the order given and skips other URLs, so a web link and one
// file yield one path. Null data gives an empty list, which callers take as nothing to accept.
std::vector<fs::path> droppedFiles(const QMimeData* data) {
    std::vector<fs::path> files;
    if (!data) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    return files;
}

}  // namespace

// Setting a factory replaces the earlier one and affects only views built afterwards.
void FolderBrowserView::setFilterPanelFactory(ViewFactory factory) { factories().filterPanel = std::move(factory); }
void FolderBrowserView::setProgressStripFactory(ViewFactory factory) { factories().progressStrip = std::move(factory); }
void FolderBrowserView::setSharedSectionsFactory(SectionsFactory factory) {
    factories().sharedSections = std::move(factory);
}
bool FolderBrowserView::hasEveryFactory() {
    return factories().filterPanel && factories().progressStrip && factories().sharedSections;
}

FolderBrowserView::FolderBrowserView(QWidget* parent)
    : FolderBrowserView(FolderManager::shared(), FavoriteThumbnailStore::shared(), FavoriteSharing::shared(),
                        platform::NotificationCenter::defaultCenter(), parent) {}

// The order matters: build creates the header and the rows layout that rebuildRows writes to, so
// it comes before the subscription and the first fill.
FolderBrowserView::FolderBrowserView(FolderManager& folderManager, FavoriteThumbnailStore& store,
                                     FavoriteSharing& sharing, platform::NotificationCenter& notifications,
                                     QWidget* parent)
    : QWidget(parent), folderManager_(folderManager), store_(store), sharing_(sharing), notifications_(notifications) {
    setObjectName(QStringLiteral("FolderBrowserView"));
    build();
    subscriptions_.push_back(folderManager_.folders().subscribe([this](const auto&) { rebuildRows(); }));
    rebuildRows();
}

FolderBrowserView::~FolderBrowserView() = default;

void FolderBrowserView::build() {
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("FavoritesColumn"));
    column_->setAutoFillBackground(true);
    column_->setBackgroundRole(QPalette::Window);
    // The column is a plain widget, so its drag, show, hide and resize events are handled in
    // eventFilter instead of in overrides. Without accepting drops it would get no drag events.
    column_->setAcceptDrops(true);
    column_->installEventFilter(this);
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    auto* buttonBox = new QWidget;
    auto* buttonLayout = new QVBoxLayout(buttonBox);
    buttonLayout->setContentsMargins(10, 8, 10, 8);
    addButton_ = new AddFolderButton(buttonBox);
    buttonLayout->addWidget(addButton_);
    connect(addButton_, &QAbstractButton::clicked, this, [this] { chooseFoldersToAdd(); });
    columnLayout->addWidget(buttonBox);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 8);
    contentLayout->setSpacing(0);
    header_ = new SidebarSectionHeader(QStringLiteral("star"), tr("Favorites"), content);
    // Folding hides the box and leaves the rows in place, so rows() still returns them and a
    // rebuild while folded works as usual.
    header_->onToggle = [this](bool expanded) {
        favoritesExpanded_ = expanded;
        rowsBox_->setVisible(expanded);
    };
    contentLayout->addWidget(header_);
    // The favourites have a box of their own, so folding or rebuilding them does not touch the
    // sections below.
    rowsBox_ = new QWidget(content);
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    contentLayout->addWidget(rowsBox_);
    if (factories().sharedSections) {
        bool first = true;
        for (QWidget* section : factories().sharedSections()) {
            // A null section is skipped and does not use up the gap, which goes above the first
            // real one.
            if (!section) continue;
            if (first) contentLayout->addSpacing(6);
            first = false;
            contentLayout->addWidget(section);
        }
    }
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    columnLayout->addWidget(scroll, 1);

    if (factories().progressStrip)
        if (QWidget* strip = factories().progressStrip()) columnLayout->addWidget(strip);

    // Lies outside the layout, so its geometry is set by hand. It has to exist before the column
    // enters the split view, because the resize handler uses it without a null check.
    overlay_ = new DropInvitation(column_);
    overlay_->hide();

    QWidget* filterPanel = factories().filterPanel ? factories().filterPanel() : nullptr;
    // Covers both an unset factory and one that returns null, so the split view gets a second pane
    // in either case.
    if (!filterPanel) {
        filterPanel = new QWidget;
        filterPanel->setObjectName(QStringLiteral("FilterPanelPlaceholder"));
    }
    split_ = new VStackSplitView(column_, filterPanel, 0.6, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split_);
}

// Each layout item is a margin box around one row, hence the search inside it. The result follows
// the order of the folder list.
std::vector<FolderRow*> FolderBrowserView::rows() const {
    std::vector<FolderRow*> list;
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (QWidget* box = rowsLayout_->itemAt(i)->widget())
            if (auto* row = box->findChild<FolderRow*>()) list.push_back(row);
    return list;
}

void FolderBrowserView::rebuildRows() {
    // Taking the item out of the layout removes the old row from rows() at once, although the
    // widget itself lives on until the event loop deletes it.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A row may be running the drop or menu action that changed the list.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const auto& list = folderManager_.folders().get();
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto* box = new QWidget(rowsBox_);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(8, 2, 8, 2);
        // The row is given its position in the list. That index holds for this list only, which is
        // why a change rebuilds all rows instead of patching some.
        boxLayout->addWidget(new FolderRow(list[i], i, folderManager_, store_, sharing_, box));
        rowsLayout_->addWidget(box);
    }
    header_->setCount(static_cast<long long>(list.size()));
}

void FolderBrowserView::updateOverlay() {
    // The two flags are independent: when a drag leaves the column, the overlay stays up as long
    // as a grid drag is still running.
    const bool show = sidebarDropTargeted_ || gridDragActive_;
    overlay_->setGeometry(column_->rect());
    overlay_->setVisible(show);
    // Raised each time so that it lies above the column's other children.
    if (show) overlay_->raise();
}

void FolderBrowserView::startObserving() {
    // A further show event without a hide in between must not register the observers twice.
    if (!observations_.empty()) return;
    // Delivery on the main queue lets the handlers touch widgets directly.
    const auto main = platform::DispatchQueue::main();
    observations_.emplace_back(notifications_, notifications_.addObserver("PBGridDragBegan", main, [this](const auto&) {
        gridDragActive_ = true;
        updateOverlay();
    }));
    observations_.emplace_back(notifications_, notifications_.addObserver("PBGridDragEnded", main, [this](const auto&) {
        gridDragActive_ = false;
        updateOverlay();
    }));
}

// Returns as soon as the panel is open. The folders are added later, when the panel is accepted,
// and cancelling adds none.
void FolderBrowserView::chooseFoldersToAdd() {
    auto* panel = platform::makeFoldersPanel(window());
    connect(panel, &QFileDialog::accepted, this, [this, panel] {
        for (const QString& chosen : panel->selectedFiles()) folderManager_.addMappedFolder(chosen.toStdString());
    });
    panel->setWindowModality(Qt::NonModal);
    panel->show();
}

// Returning true ends an event here, while false passes it on to the column itself. Show, hide and
// resize are only watched and still reach the column.
bool FolderBrowserView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != column_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        startObserving();
        break;
    case QEvent::Hide:
        // Dropping the observations stops the notifications while the column is hidden; the next
        // show event registers them again.
        observations_.clear();
        break;
    case QEvent::Resize:
        overlay_->setGeometry(column_->rect());
        break;
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        // A drag without local files is not accepted here and does not bring up the overlay.
        if (droppedFiles(drag->mimeData()).empty()) return false;
        drag->acceptProposedAction();
        sidebarDropTargeted_ = true;
        updateOverlay();
        return true;
    }
    case QEvent::DragLeave:
        sidebarDropTargeted_ = false;
        updateOverlay();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Qt sends no leave event after a drop, so the flag is cleared here too; otherwise the
        // overlay would stay up.
        sidebarDropTargeted_ = false;
        updateOverlay();
        const auto files = droppedFiles(drop->mimeData());
        if (files.empty()) return true;
        drop->acceptProposedAction();
        // Each file becomes its own task, run after this handler has returned, so changes to the
        // list do not happen in the middle of the drop. The tasks hold the model's address and a
        // copy of the path, not the view, so the model has to outlive them.
        for (const fs::path& file : files)
            platform::onMain([model = &folderManager_, file] { SidebarDrops::handleDroppedOnSidebar(*model, file); });
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vt
