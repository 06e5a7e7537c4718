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
    QPalette palette = subtitle_->palette();
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(selected_ ? 0.7f : 0.6f);
    if (selected_) secondary = QColor(0, 0, 0, 178);
    palette.setColor(QPalette::WindowText, secondary);
    subtitle_->setPalette(palette);
}

void SidebarFolderRow::setFlags(bool selected, bool dropTargeted, bool dimmed) {
    selected_ = selected;
    dropTargeted_ = dropTargeted;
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
