// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SidebarGroupRow.h"

#include "Browser/UI/SidebarSymbol.h"
#include "Platform/UI/SystemFont.h"

#include <QPainter>

#include <algorithm>

namespace vt {

namespace {

// Lays out and paints one group line by hand, without child widgets. The height comes from the
// name's font and the margins, and the name gets the width that symbol and count leave over.
// Painting and shownName() both go through nameRect(), so the name reported is the name drawn.
constexpr double kGroupRowSpacing = 6;
constexpr double kSymbol = 10;

QFont nameFont() { return platform::systemFont(11, QFont::DemiBold); }
QFont countFont() { return platform::systemFont(10); }

}  // namespace

SidebarGroupRow::SidebarGroupRow(QString symbol, QString name, long long count, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), name_(std::move(name)), count_(count) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContentsMargins(14, 6, 14, 2);
}

QSize SidebarGroupRow::sizeHint() const {
    const QMargins m = contentsMargins();
    return {200, m.top() + QFontMetrics(nameFont()).height() + m.bottom()};
}

// No minimum width, so a narrow sidebar can squeeze the row; the height never shrinks.
QSize SidebarGroupRow::minimumSizeHint() const { return {0, sizeHint().height()}; }

QRectF SidebarGroupRow::nameRect() const {
    const QRectF area = contentsRect();
    const double countWidth = QFontMetricsF(countFont()).horizontalAdvance(QString::number(count_));
    const double x = area.left() + kSymbol + kGroupRowSpacing;
    // At width 200 the content runs from 14 to 186 and the name starts at 14 + 10 + 6 = 30; a
    // count 12 wide leaves it 186 - 12 - 6 - 30 = 138. The floor of 0 covers rows too narrow for
    // symbol and count.
    return QRectF(x, area.top(), std::max(0.0, area.right() - countWidth - kGroupRowSpacing - x), area.height());
}

QString SidebarGroupRow::shownName() const {
    return QFontMetrics(nameFont()).elidedText(name_, Qt::ElideMiddle, int(nameRect().width()));
}

void SidebarGroupRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    const QRectF area = contentsRect();
    paintSidebarSymbol(p, symbol_, QRectF(area.left(), area.center().y() - kSymbol / 2, kSymbol, kSymbol), secondary);
    p.setPen(secondary);
    p.setFont(nameFont());
    p.drawText(nameRect(), Qt::AlignVCenter | Qt::AlignLeft, shownName());
    p.setFont(countFont());
    p.drawText(area, Qt::AlignVCenter | Qt::AlignRight, QString::number(count_));
}

}  // namespace vt
