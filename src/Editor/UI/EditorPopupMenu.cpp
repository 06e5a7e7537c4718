// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/EditorPopupMenu.h"
#include "Platform/UI/MenuText.h"

#include <QAction>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QProxyStyle>
#include <QWidget>

namespace vt {

namespace {

// Menu icons at the height the rows ask for instead of the small icon size.
class RowImageStyle final : public QProxyStyle {
public:
    explicit RowImageStyle(int height) : height_(height) {}
    // QMenu asks its style for this metric when it sizes row icons; other metrics keep the base
    // style's answer.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_SmallIconSize) return height_;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int height_;
};

// The image file at `height` points, its width from the aspect ratio (at least 1); nothing
// when it cannot be read.
QIcon rowIcon(const std::filesystem::path& file, int height) {
    QImage image(QString::fromStdString(file.string()));
    // Turning away a null image here also keeps the division below from meeting a height of 0.
    if (image.isNull() || height < 1) return {};
    // A 300 x 200 image at height 32 gives 48; a 1 x 500 one rounds to 0 and is raised to 1.
    const int width = std::max(1, static_cast<int>(std::lround(double(image.width()) * height / image.height())));
    return QIcon(QPixmap::fromImage(image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace

EditorPopupMenu::EditorPopupMenu(std::vector<EditorMenuItem> items, QWidget* parent)
    : items_(std::move(items)), menu_(new QMenu(parent)) {
    // The menu owns this object, so deleting the menu also ends the rows and connections.
    setParent(menu_);
    menu_->setObjectName(QStringLiteral("EditorPopupMenu"));
    int imageHeight = 0;
    // One style serves the whole menu, so the tallest image among the top-level rows sets the icon
    // size; submenu rows are not looked at.
    for (const EditorMenuItem& item : items_) imageHeight = std::max(imageHeight, item.image ? item.imageHeight : 0);
    if (imageHeight > 0) {
        auto* style = new RowImageStyle(imageHeight);
        // QWidget::setStyle() does not take ownership, so the parent is what frees the style.
        style->setParent(menu_);
        menu_->setStyle(style);
    }
    fill(*menu_, items_);
    // A submenu's highlights reach this menu too.
    connect(menu_, &QMenu::hovered, this, [this](QAction* a) { highlight(a); });
    connect(menu_, &QMenu::aboutToHide, this, [this] { close(); });
}

EditorPopupMenu::~EditorPopupMenu() = default;

// Recurses once per submenu level. The rows keep pointers into items_, which must therefore not be
// resized or reassigned afterwards.
void EditorPopupMenu::fill(QMenu& menu, const std::vector<EditorMenuItem>& items) {
    for (const EditorMenuItem& item : items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (!item.submenu.empty()) {
            QMenu* sub = menu.addMenu(menuItemText(item.title));
            fill(*sub, item.submenu);
            action = sub->menuAction();
        } else {
            action = menu.addAction(menuItemText(item.title));
            // Connected for leaf rows alone: a submenu's title can be highlighted but not picked.
            connect(action, &QAction::triggered, this, [this, action] { pick(action); });
        }
        action->setEnabled(item.enabled());
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (item.image) action->setIcon(rowIcon(*item.image, item.imageHeight));
        rows_.emplace_back(action, &item);
    }
}

const EditorMenuItem* EditorPopupMenu::itemOf(const QAction* action) const {
    for (const auto& [a, item] : rows_)
        if (a == action) return item;
    return nullptr;
}

// Compares the item's own title, not the text that went through menuItemText(). A submenu's rows
// are stored before its title, so with duplicate titles the inner row is found first.
QAction* EditorPopupMenu::actionTitled(const QString& title) const {
    for (const auto& [a, item] : rows_)
        if (QString::fromStdString(item->title) == title) return a;
    return nullptr;
}

void EditorPopupMenu::popUpIn(QWidget* view) {
    if (!view) return;
    const bool inWindow = view->window() && view->window()->isVisible();
    const QPoint point = inWindow ? view->mapFromGlobal(QCursor::pos()) : view->rect().center();
    menu_->popup(view->mapToGlobal(point));
}

// Hover signals after the close are dropped, so a preview cannot start again once onClose has run.
// An action outside rows_ is reported as null.
void EditorPopupMenu::highlight(QAction* action) {
    if (closed_) return;
    if (onHighlight) onHighlight(itemOf(action));
}

// The item is looked up before the close and reported after it. If hiding has already closed the
// menu, close() returns at once and the pick alone is reported.
void EditorPopupMenu::pick(QAction* action) {
    const EditorMenuItem* item = itemOf(action);
    close();
    if (item && onPick) onPick(*item);
}

void EditorPopupMenu::close() {
    if (closed_) return;
    // Set before the callback, so that an onClose that closes the menu again does not recurse.
    closed_ = true;
    if (onClose) onClose();
    // A click hides the menu before it triggers the row: the pick still finds this object.
    menu_->deleteLater();
}

// The close is reported while onClose is still set; the aboutToHide that hide() raises afterwards
// finds closed_ true.
void EditorPopupMenu::dismiss() {
    close();
    onHighlight = nullptr;
    onClose = nullptr;
    onPick = nullptr;
    menu_->hide();
}

}  // namespace vt
