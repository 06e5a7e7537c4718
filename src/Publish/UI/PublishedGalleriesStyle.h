// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace vt::publishedGalleriesStyle {

// The secondary label colour: the window's text at half strength.
inline QColor secondary(const QWidget* widget) {
    QColor c = widget->palette().color(QPalette::WindowText);
    c.setAlphaF(0.5);
    return c;
}
inline QColor orange() { return QColor(255, 149, 0); }
// The text orange of error lines and badges: a little darker, to read on a light window.
inline QColor orangeText() { return QColor(230, 126, 0); }

inline void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

}  // namespace vt::publishedGalleriesStyle
