// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/UI/FolderIconTheme.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vt {

namespace {

// A tabbed folder in a neutral blue, drawn as vectors so it is sharp at any size.
class DrawnFolderIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const qreal side = std::min(rect.width(), rect.height());
        const QRectF box(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        const auto at = [&box, side](qreal x, qreal y, qreal w, qreal h) {
            return QRectF(box.x() + x * side, box.y() + y * side, w * side, h * side);
        };
        const qreal radius = side * 0.04;

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);

        QPainterPath back;
        back.setFillRule(Qt::WindingFill);  // the tab and the body overlap
        back.addRoundedRect(at(0.08, 0.18, 0.36, 0.16), radius, radius);  // the tab
        back.addRoundedRect(at(0.08, 0.24, 0.84, 0.60), radius, radius);
        painter->setBrush(QColor(0x3d, 0x7a, 0xc7));
        painter->drawPath(back);

        QPainterPath front;
        front.addRoundedRect(at(0.08, 0.33, 0.84, 0.51), radius, radius);
        painter->setBrush(QColor(0x62, 0x9d, 0xe6));
        painter->drawPath(front);
        painter->restore();
    }

    QIconEngine* clone() const override { return new DrawnFolderIconEngine(*this); }
    QString key() const override { return QStringLiteral("vt.drawnfolder"); }
};

}  // namespace

// QIcon takes ownership of its engine.
QIcon drawnFolderIcon() { return QIcon(new DrawnFolderIconEngine); }

}  // namespace vt
