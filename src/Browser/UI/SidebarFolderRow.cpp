// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SidebarFolderRow.h"

#include "Platform/UI/ElidedLabel.h"
#include "Platform/UI/SystemFont.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vt {

namespace {

// Cut at the end like any one-line label, unless it carries a caller's rich text.
class TitleLabel : public platform::ElidedLabel {
public:
    using ElidedLabel::ElidedLabel;

protected:
    // The format set by setTitle() or setRichTitle() picks the painter: a rich title is drawn by
    // QLabel itself and gets no ellipsis.
    void paintEvent(QPaintEvent* event) override {
        if (textFormat() == Qt::RichText) QLabel::paintEvent(event);
        else ElidedLabel::paintEvent(event);
    }
};

void setTextColour(QLabel* label, const QColor& colour) {
    // Changes a copy of the label's palette, so its other colour roles stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace

QColor SidebarFolderRow::sidebarSelectionColor() {
    // In 8-bit channels this is 198, 102, 51, fully opaque.
    static const QColor colour = QColor::fromRgbF(198.0f / 255.0f, 0.4f, 0.2f, 1.0f);
    return colour;
}

QColor SidebarFolderRow::dropTargetColor() {
    static const QColor colour = QColor::fromRgbF(10 / 255.0f, 132 / 255.0f, 1.0f, 0.8f);
    return colour;
}

SidebarFolderRow::SidebarFolderRow(QWidget* thumbnail, QWidget* accessory, QWidget* parent)
    : QWidget(parent), accessory_(accessory) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, 5, 8, 5);
    outer->setSpacing(0);
    content_ = new QWidget(this);
    outer->addWidget(content_);

    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Thumbnail and accessory may each be null and then take no place. Added ones become children
    // of content_, so they fade with it and are deleted with the row.
    if (thumbnail) row->addWidget(thumbnail, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new TitleLabel(QString(), content_);
    title_->setFont(platform::systemFont(12, QFont::Medium));
    auto* subtitle = new platform::ElidedLabel(QString(), content_);
    subtitle->setFont(platform::systemFont(10));
    subtitle_ = subtitle;
    subtitle_->hide();
    // Equal stretches above and below keep the title centred while the subtitle is hidden, and the
    // pair centred when both show.
    texts->addStretch(1);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    texts->addStretch(1);
    // A press on a label falls through to content_, which ignores it, and so reaches the row's own
    // handlers.
    for (QLabel* label : {title_, subtitle_}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addLayout(texts, 1);
    // The texts take the free width; at least 4 more stand between them and the accessory.
    row->addSpacing(4);
    if (accessory) row->addWidget(accessory, 0, Qt::AlignVCenter);
    setCursor(Qt::PointingHandCursor);
    applyTextColours();
}

void SidebarFolderRow::setTitle(const QString& title) {
    // The format is set on each call because the label may still be in rich mode from
    // setRichTitle(); as plain text, a folder named "<b>" shows just those characters.
    title_->setTextFormat(Qt::PlainText);
    title_->setText(title);
}

void SidebarFolderRow::setRichTitle(const QString& html) {
    title_->setTextFormat(Qt::RichText);
    title_->setText(html);
}

void SidebarFolderRow::setSubtitle(const std::optional<QString>& subtitle, const QString& help) {
    subtitle_->setVisible(subtitle.has_value());
    subtitle_->setText(subtitle.value_or(QString()));
    subtitle_->setToolTip(subtitle ? help : QString());
    // The labels let mouse events through, so the row itself shows the subtitle's help.
    setToolTip(subtitle ? help : QString());
}

void SidebarFolderRow::applyTextColours() {
    // From the row's own palette each time, so a palette set after the row was made applies.
    const QColor primary = palette().color(QPalette::WindowText);
    QColor secondary = primary;
    secondary.setAlphaF(0.6f);
    // Selection wins over drop targeting for the texts (the background does the reverse).
    setTextColour(title_, selected_ ? QColor(Qt::black) : dropTargeted_ ? QColor(Qt::white) : primary);
    setTextColour(subtitle_, selected_       ? QColor::fromRgbF(0, 0, 0, 0.6f)
                             : dropTargeted_ ? QColor::fromRgbF(1, 1, 1, 0.8f)
                                             : secondary);
}

void SidebarFolderRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // applyTextColours() sets palettes on the two labels only, so this row gets no further
    // PaletteChange and the call can't loop.
    if (event->type() == QEvent::PaletteChange) applyTextColours();
}

void SidebarFolderRow::setFlags(bool selected, bool dropTargeted, bool dimmed) {
    selected_ = selected;
    dropTargeted_ = dropTargeted;
    applyTextColours();
    // The effect is touched only when dimming changes, so repeated calls with the same flags don't
    // rebuild it. content_ owns its effect: setting null deletes the old one and brings back full
    // opacity.
    if (dimmed != dimmed_) {
        dimmed_ = dimmed;
        if (dimmed) {
            auto* effect = new QGraphicsOpacityEffect(content_);
            effect->setOpacity(kDimmedOpacity);
            content_->setGraphicsEffect(effect);
        } else {
            content_->setGraphicsEffect(nullptr);
        }
    }
    update();
}

void SidebarFolderRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    QColor fill;
    // Drop targeting is tested first, so a selected row under a drag shows the drop colour until
    // the drag leaves.
    if (dropTargeted_) fill = dropTargetColor();
    else if (selected_) fill = sidebarSelectionColor();
    else fill = palette().color(QPalette::Base);
    p.fillPath(shape, fill);
    if (dropTargeted_) {
        // The 2-wide line runs inside the clipped shape.
        p.setClipPath(shape);
        QPainterPath outline;
        // Inset by 1, a 2-wide pen covers the band from 0 to 2 inside the edge. The radius shrinks
        // by the same 1, from 14 to 13, so the line's curve stays concentric with the
        // background's.
        outline.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);
        p.strokePath(outline, QPen(Qt::white, 2));
    }
}

void SidebarFolderRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    QWidget::mousePressEvent(event);
}

void SidebarFolderRow::mouseReleaseEvent(QMouseEvent* event) {
    // A tap needs a left press that cancelTap() has not withdrawn and a left release inside the
    // row; sliding off before letting go does nothing.
    const bool tap = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared on the release of any button: with the left button held, a right release ends the
    // pending tap, and the later left release runs nothing.
    pressed_ = false;
    if (tap && onTap) onTap();
}

}  // namespace vt
