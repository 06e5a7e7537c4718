// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/UI/ElidedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace vt::platform {

// Lets a label shrink below the width of its text by asking for no minimum width and eliding
// afresh at each paint, while text() keeps the whole string.
ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QSize ElidedLabel::minimumSizeHint() const {
    // Zero width lets a layout squeeze the label; the height still comes from QLabel, so the line
    // is not cut off.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    elideMode_ = mode;
    update();
}

QString ElidedLabel::shownText() const {
    const QRect area = contentsRect();
    return fontMetrics().elidedText(text(), elideMode_, area.width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          option.palette, isEnabled(), shownText(), foregroundRole());
}

}  // namespace vt::platform
