// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridMenuAdapter.h"
#include "Platform/UI/MenuText.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidgetAction>

#include <algorithm>

namespace vt {

namespace {

// Builds a QMenu from a grid menu model. makeQMenu moves the model into shared ownership, fill
// walks its items, and addItem makes an entry of each one, calling fill again for a nested
// submenu. Entry icons come from a colour swatch, a picture or an image file, while an entry with
// its own title colour is drawn by a label widget and has no icon. A model with a needsUpdate hook
// is updated and its entries are rebuilt each time its menu is about to show.
QColor colorFromARGB(std::uint32_t argb) {
    return QColor::fromRgb((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}

// 8-bit RGB or RGBA pictures only; anything else shows no image.
QImage imageFromPicture(const platform::Picture& picture) {
    if (!picture || picture.bitsPerComponent() != 8) return {};
    const int channels = picture.channels();
    if (channels != 3 && channels != 4) return {};
    // This format keeps its bytes in the order R, G, B, A on any machine, so channels can be
    // copied across by position.
    QImage image(picture.width(), picture.height(), QImage::Format_RGBA8888);
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* in = picture.row(y);
        std::uint8_t* out = image.scanLine(y);
        // Input and output step differently: with 3 channels, pixel 2 is read from bytes 6 to 8
        // and written to bytes 8 to 11, its alpha filled with 255.
        for (int x = 0; x < picture.width(); ++x) {
            out[4 * x + 0] = in[channels * x + 0];
            out[4 * x + 1] = in[channels * x + 1];
            out[4 * x + 2] = in[channels * x + 2];
            out[4 * x + 3] = channels == 4 ? in[channels * x + 3] : 255;
        }
    }
    return image;
}

QIcon swatch(std::uint32_t argb) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromARGB(argb));
    painter.drawEllipse(QRectF(0, 0, 12, 12));
    return QIcon(pixmap);
}

// A swatch wins over a picture and a picture over a file. A file that fails to load leaves the
// image null and so gives no icon.
QIcon itemIcon(const GridMenuItem& item) {
    if (item.swatchColor) return swatch(*item.swatchColor);
    QImage image;
    if (item.image) image = imageFromPicture(*item.image);
    else if (item.imageFile) image.load(QString::fromStdString(item.imageFile->string()));
    if (image.isNull() || item.imageHeight <= 0) return {};
    const int height = int(item.imageHeight);
    // Without a given width the picture keeps its proportions: 300 × 200 at height 16 becomes 24
    // wide. The lower bound of 1 keeps a very narrow picture from rounding down to no width.
    const int width = item.imageWidth > 0 ? int(item.imageWidth)
                                          : std::max(1, int(double(image.width()) / std::max(image.height(), 1) * height));
    return QIcon(QPixmap::fromImage(image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

// A menu entry's title as a label that triggers its action when clicked.
class TitleLabel final : public QLabel {
public:
    TitleLabel(const QString& text, QAction* action, QMenu* menu) : QLabel(text), action_(action), menu_(menu) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (!action_->isEnabled()) return;
        // The menu closes before the action runs, so a dialog opened by the action does not come
        // up under an open popup. A disabled entry returned above and leaves the menu open.
        menu_->close();
        action_->trigger();
    }

private:
    QAction* action_;
    QMenu* menu_;
};

void fill(QMenu& menu, const std::shared_ptr<GridMenu>& model);

void addItem(QMenu& menu, const GridMenuItem& item) {
    if (item.kind == GridMenuItem::Kind::separator) {
        menu.addSeparator();
        return;
    }
    const QString title = menuItemText(item.title);
    // A submenu item whose model is null falls through and becomes an ordinary entry.
    if (item.kind == GridMenuItem::Kind::submenu && item.submenu) {
        QMenu* submenu = menu.addMenu(title);
        fill(*submenu, item.submenu);
        return;
    }
    QAction* action = nullptr;
    if (item.titleColor) {
        // Qt menus have no per-item text colour: the item draws its own title.
        auto* colored = new QWidgetAction(&menu);
        colored->setText(title);
        auto* label = new TitleLabel(QString::fromStdString(item.title), colored, &menu);
        // HexArgb keeps the alpha in the style sheet: 0x80FF0000 becomes #80ff0000.
        label->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 4px 24px; }")
                                 .arg(colorFromARGB(*item.titleColor).name(QColor::HexArgb)));
        colored->setDefaultWidget(label);
        menu.addAction(colored);
        action = colored;
    } else {
        action = menu.addAction(itemIcon(item), title);
    }
    action->setEnabled(item.enabled);
    if (item.checked) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    if (!item.keyEquivalent.empty()) {
        // Shown only: the grid's own key handling carries out the digit keys.
        action->setShortcut(QKeySequence(QString::fromStdString(item.keyEquivalent)));
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    // The callback is copied because `item` refers into the model's list, which needsUpdate may
    // change while the action still exists.
    if (item.perform) QObject::connect(action, &QAction::triggered, action, [perform = item.perform] { perform(); });
}

void fill(QMenu& menu, const std::shared_ptr<GridMenu>& model) {
    menu.setTitle(menuItemText(model->title));
    menu.setToolTipsVisible(false);
    for (const auto& item : model->items) addItem(menu, item);
    if (!model->needsUpdate) return;
    // The lambda's copy of `model` keeps the model alive as long as the connection. It calls
    // addItem rather than fill, since fill would connect this hook once more at every showing.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu, model] {
        model->needsUpdate(*model);
        menu.clear();
        for (const auto& item : model->items) addItem(menu, item);
    });
}

}  // namespace

// The caller owns the menu even when `parent` is given, so it must destroy or release it before
// the parent goes, or both would delete it.
std::unique_ptr<QMenu> makeQMenu(GridMenu model, QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    auto shared = std::make_shared<GridMenu>(std::move(model));
    fill(*menu, shared);
    return menu;
}

}  // namespace vt
