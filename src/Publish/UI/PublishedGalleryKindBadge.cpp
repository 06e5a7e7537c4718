// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/PublishedGalleryKindBadge.h"

#include "Platform/UI/SystemFont.h"
#include "Publish/UI/PublishedGalleriesStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace vt {

namespace {
constexpr int horizontalInset = 5;
constexpr int verticalInset = 1;
constexpr double cornerRadius = 3;
constexpr double strokeWidth = 0.5;
}  // namespace

PublishedGalleryKindBadge::PublishedGalleryKindBadge(PublishedGalleryBadge badge, QWidget* parent)
    : QWidget(parent), badge_(std::move(badge)) {
    setFont(platform::systemFont(9, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The text is painted by hand and no child label carries it, so assistive tools need it as the
    // accessible name.
    setAccessibleName(QString::fromStdString(badge_.text));
}

QColor PublishedGalleryKindBadge::tint() const {
    return badge_.tint == PublishedGalleryBadge::Tint::orange ? publishedGalleriesStyle::orangeText()
                                                              : publishedGalleriesStyle::secondary(this);
}

// The size policy is fixed, so layouts give the badge exactly this size. A text 30 wide and 11
// high gives 30 + 10 + 1 = 41 by 11 + 2 + 1 = 14.
QSize PublishedGalleryKindBadge::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QString::fromStdString(badge_.text)) + 2 * horizontalInset + 1,
            metrics.height() + 2 * verticalInset + 1};
}

void PublishedGalleryKindBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = tint();
    QColor frame = color;
    // Halves the tint's own alpha instead of setting a fixed one, so a tint at 0.8 gets a frame at
    // 0.4.
    frame.setAlphaF(color.alphaF() * 0.5);
    painter.setPen(QPen(frame, strokeWidth));
    painter.setBrush(Qt::NoBrush);
    // Pulled in by the stroke width on each side so the outline is not clipped at the widget's
    // edge: a 41 by 14 badge draws a 40 by 13 box.
    const QRectF box = QRectF(rect()).adjusted(strokeWidth, strokeWidth, -strokeWidth, -strokeWidth);
    painter.drawRoundedRect(box, cornerRadius, cornerRadius);
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(badge_.text));
}

}  // namespace vt
