// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteCollapsibleSection.h"

#include "Palettes/UI/PBPaletteDisclosureTriangle.h"
#include "Palettes/UI/PaletteColors.h"
#include "Palettes/UI/PaletteLabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vt {

// Shows a section's title beside a triangle and flips the fold state on a left press. The press
// updates the state and starts the triangle's turn before it calls onToggle, so the listener reads
// the new state from the section; folding the section's content is left to that listener. Hovering
// only changes the background, which is repainted on enter and leave.
PBPaletteCollapsibleSection::PBPaletteCollapsibleSection(PaletteSectionPath path, int level, bool isExpanded,
                                                         QWidget* parent)
    : QWidget(parent), path_(std::move(path)), level_(level), isExpanded_(isExpanded) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    // Each level indents by 10 more: level 0 starts at 6, level 2 at 26.
    row->setContentsMargins(6 + 10 * level_, 8, 6, 2);
    row->setSpacing(5);
    triangle_ = new PBPaletteDisclosureTriangle(this);
    // The title is the last part of the path; an empty path gives an empty title, as back() must
    // not be called on it.
    title_ = makeSectionTitleLabel(path_.empty() ? QString() : QString::fromStdString(path_.back()), level_);
    title_->setParent(this);
    row->addWidget(triangle_, 0, Qt::AlignVCenter);
    row->addWidget(title_, 1);
    // The initial state is set without a turn, so a new header appears already in place.
    triangle_->setExpanded(isExpanded_, false);
}

// Does not call onToggle, so code can set the state without triggering the listener.
void PBPaletteCollapsibleSection::setExpanded(bool expanded, bool animated) {
    isExpanded_ = expanded;
    triangle_->setExpanded(expanded, animated);
}

double PBPaletteCollapsibleSection::backgroundOpacity() const {
    // A hovered nested section gets 0.05 + 0.06 = 0.11; a top-level one that is not hovered gets 0
    // and paints no background.
    return (level_ >= 1 ? 0.05 : 0.0) + (hovered_ ? 0.06 : 0.0);
}

void PBPaletteCollapsibleSection::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    setExpanded(!isExpanded_, true);
    if (onToggle) onToggle(this);
}

void PBPaletteCollapsibleSection::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void PBPaletteCollapsibleSection::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void PBPaletteCollapsibleSection::paintEvent(QPaintEvent*) {
    const double opacity = backgroundOpacity();
    if (opacity <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(shape, paletteColors::whiteAt(opacity));
}

}  // namespace vt
