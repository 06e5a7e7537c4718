// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SidebarFolderRow.h"

#include "Platform/UI/SystemFont.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vt {

QColor SidebarFolderRow::sidebarSelectionColor() {
    static const QColor colour = QColor::fromRgbF(198.0f / 255.0f, 0.4f, 0.2f, 1.0f);
    return colour;
}

SidebarFolderRow::SidebarFolderRow(QWidget* thumbnail, QWidget* accessory, QWidget* parent)
    : QWidget(parent), accessory_(accessory) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(10);
    if (thumbnail) row->addWidget(thumbnail, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title_ = new QLabel(this);
    title_->setFont(platform::systemFont(12, QFont::Medium));
    title_->setTextFormat(Qt::RichText);
    subtitle_ = new QLabel(this);
    subtitle_->setFont(platform::systemFont(10));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    if (accessory) row->addWidget(accessory, 0, Qt::AlignVCenter);
    for (QLabel* label : {title_, subtitle_}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
}

void SidebarFolderRow::setTitle(const QString& title) { title_->setText(title); }

void SidebarFolderRow::setSubtitle(const std::optional<QString>& subtitle, const QString& tooltip) {
    subtitle_->setVisible(subtitle.has_value());
    subtitle_->setText(subtitle.value_or(QString()));
    subtitle_->setToolTip(tooltip);
    // The tooltip is the subtitle's; the label lets mouse events through, so the row shows it.
    setToolTip(subtitle ? tooltip : QString());
    applySubtitleColour();
}

void SidebarFolderRow::applySubtitleColour() {
    // From the row's own palette each time, so a palette set after the row was made applies.
    QColor colour = selected_ ? QColor::fromRgbF(0, 0, 0, 0.7f) : palette().color(QPalette::WindowText);
    if (!selected_) colour.setAlphaF(0.6f);
    QPalette labelPalette = subtitle_->palette();
    labelPalette.setColor(QPalette::WindowText, colour);
    subtitle_->setPalette(labelPalette);
}

void SidebarFolderRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applySubtitleColour();
}

void SidebarFolderRow::setFlags(bool selected, bool dropTargeted, bool dimmed) {
    selected_ = selected;
    dropTargeted_ = dropTargeted;
    applySubtitleColour();
    if (dimmed != dimmed_) {
        dimmed_ = dimmed;
        if (dimmed) {
            auto* effect = new QGraphicsOpacityEffect(this);
            effect->setOpacity(kDimmedOpacity);
            setGraphicsEffect(effect);
        } else {
            setGraphicsEffect(nullptr);
        }
    }
    update();
}

void SidebarFolderRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius, kCornerRadius);
    QColor fill;
    if (dropTargeted_) fill = QColor::fromRgbF(0, 0, 1, 0.8f);
    else if (selected_) fill = sidebarSelectionColor();
    else fill = palette().color(QPalette::Base);
    p.fillPath(shape, fill);
    if (dropTargeted_) p.strokePath(shape, QPen(Qt::white, 2));
}

void SidebarFolderRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    QWidget::mousePressEvent(event);
}

void SidebarFolderRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (tap && onTap) onTap();
}

}  // namespace vt
