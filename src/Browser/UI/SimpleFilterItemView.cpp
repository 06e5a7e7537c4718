// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SimpleFilterItemView.h"

#include "Browser/UI/ToolbarSymbol.h"
#include "Platform/UI/SystemFont.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace vt {

namespace {

// Lays out and paints one filter row by hand, from left to right: check symbol, optional icon,
// name, count. sizeHint and paintEvent share these measures and the same two font sizes, so a
// change to one has to be followed in the other. The row never changes its own selection: a click
// only passes the opposite value to the callback.
constexpr int kItemSpacing = 6;
constexpr int kVerticalPadding = 2;
constexpr double kCheckSize = 12;
constexpr double kIconSize = 11;
const QColor kGrey(142, 142, 147);

}  // namespace

SimpleFilterItemView::SimpleFilterItemView(QString name, std::int64_t count, std::optional<QString> icon,
                                           bool isSelected, std::function<void(bool)> setSelected, QWidget* parent)
    : QAbstractButton(parent), name_(std::move(name)), count_(count), icon_(std::move(icon)), isSelected_(isSelected),
      setSelected_(std::move(setSelected)) {
    setFocusPolicy(Qt::NoFocus);
    // Painting uses name_, not this text; the text gives the button a name for Qt's accessibility
    // support.
    setText(name_);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // isSelected_ stays as it was, and there is no setter, so the row shows a new state only
        // when the owner builds a row with it.
        if (setSelected_) setSelected_(!isSelected_);
    });
}

QString SimpleFilterItemView::countText() const { return QStringLiteral("(%1)").arg(count_); }

QSize SimpleFilterItemView::sizeHint() const {
    const QFontMetrics name(platform::systemFont(12));
    const QFontMetrics count(platform::systemFont(11));
    int w = int(kCheckSize * 1.2) + kItemSpacing + name.horizontalAdvance(name_) + kItemSpacing + count.horizontalAdvance(countText());
    if (icon_) w += int(kIconSize * 1.2) + kItemSpacing;
    // The taller of the text and the check symbol decides the height: with the symbol's 14 the row
    // is at least 14 + 2 * 2 = 18.
    return {w, std::max(name.height(), int(kCheckSize * 1.2)) + 2 * kVerticalPadding};
}

void SimpleFilterItemView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int h = height();
    double x = 0;
    const qreal dpr = devicePixelRatioF();
    const QColor accent = palette().color(QPalette::Highlight);
    const QPixmap check = toolbarSymbolPixmap(isSelected_ ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                                              kCheckSize, isSelected_ ? accent : kGrey, dpr);
    // Layout needs logical units; on a screen with ratio 2 the pixmap has twice as many pixels as
    // the space it takes.
    const QSizeF checkSize = check.deviceIndependentSize();
    p.drawPixmap(QPointF(x, (h - checkSize.height()) / 2), check);
    x += checkSize.width() + kItemSpacing;
    if (icon_) {
        const QPixmap symbol = toolbarSymbolPixmap(*icon_, kIconSize, kGrey, dpr);
        const QSizeF size = symbol.deviceIndependentSize();
        p.drawPixmap(QPointF(x, (h - size.height()) / 2), symbol);
        x += size.width() + kItemSpacing;
    }
    const QFont nameFont = platform::systemFont(12);
    p.setFont(nameFont);
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics nameMetrics(nameFont);
    const int countWidth = QFontMetrics(platform::systemFont(11)).horizontalAdvance(countText());
    // The count's width is set aside first, so a narrow row shortens the name. With width 200, x
    // 21 and a count 24 wide, the name gets 200 - 21 - 6 - 24 = 149. The lower bound of 0 covers
    // rows too narrow for any name.
    const int nameRoom = std::max(0, width() - int(x) - kItemSpacing - countWidth);
    const QString shown = nameMetrics.elidedText(name_, Qt::ElideRight, nameRoom);
    p.drawText(QRectF(x, 0, nameRoom, h), Qt::AlignVCenter | Qt::AlignLeft, shown);
    // Advances by the text actually shown, so the count follows the name directly instead of
    // sitting at the right edge.
    x += nameMetrics.horizontalAdvance(shown) + kItemSpacing;
    p.setFont(platform::systemFont(11));
    p.setPen(kGrey);
    p.drawText(QRectF(x, 0, width() - x, h), Qt::AlignVCenter | Qt::AlignLeft, countText());
}

}  // namespace vt
