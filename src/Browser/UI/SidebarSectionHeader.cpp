// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SidebarSectionHeader.h"

#include "Browser/UI/SidebarSymbol.h"
#include "Platform/UI/SystemFont.h"

#include <QMouseEvent>
#include <QPainter>

namespace vt {

SidebarSectionHeader::SidebarSectionHeader(QString symbol, QString title, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), title_(std::move(title)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarSectionHeader::setCount(long long count) {
    count_ = count;
    update();
}

void SidebarSectionHeader::setExpanded(bool expanded) {
    expanded_ = expanded;
    update();
}

QSize SidebarSectionHeader::sizeHint() const { return {200, 26}; }

void SidebarSectionHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    QColor secondary = primary;
    secondary.setAlphaF(0.6f);
    const double mid = height() / 2.0;
    double x = 12;
    paintSidebarSymbol(p, expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                       QRectF(x, mid - 5, 10, 10), secondary);
    x += 16;
    paintSidebarSymbol(p, symbol_, QRectF(x, mid - 6, 12, 12), primary);
    x += 18;
    p.setPen(primary);
    p.setFont(platform::systemFont(11, QFont::DemiBold));
    const QString title = tr(title_.toUtf8().constData());
    const QRectF titleRect(x, 0, width() - x, height());
    p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft, title);
    x += p.fontMetrics().horizontalAdvance(title) + 6;
    p.setPen(secondary);
    p.setFont(platform::systemFont(10));
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, QString::number(count_));
}

void SidebarSectionHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    setExpanded(!expanded_);
    if (onToggle) onToggle(expanded_);
}

}  // namespace vt
