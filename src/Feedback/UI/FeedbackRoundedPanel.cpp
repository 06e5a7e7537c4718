// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackRoundedPanel.h"

#include "Feedback/UI/FeedbackPaletteStyle.h"
#include "Feedback/UI/FeedbackSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace vt {

// Gives its subclasses a rounded, filled background and a shared close button. It sets no layout
// of its own, so each subclass arranges its contents on top of the painted fill.
FeedbackRoundedPanel::FeedbackRoundedPanel(QColor fill, double radius, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius) {}

QToolButton* FeedbackRoundedPanel::makeCloseButton(const QString& toolTip) {
    auto* button = new QToolButton;
    button->setIcon(feedbackSymbolIcon(FeedbackSymbol::xmark, feedback_style::secondary(), 9));
    button->setIconSize(QSize(9, 9));
    button->setAutoRaise(true);
    // A click must not take the keyboard focus away from the field being typed in.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 1px; background: transparent; }"));
    if (!toolTip.isEmpty()) {
        button->setToolTip(toolTip);
        button->setAccessibleName(toolTip);
    }
    // The button has no parent yet; the caller owns it until a layout or a parent takes it over.
    return button;
}

void FeedbackRoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(path, fill_);
}

}  // namespace vt
