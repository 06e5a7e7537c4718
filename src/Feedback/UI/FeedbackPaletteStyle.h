// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;

namespace vt::feedback_style {

// The dark appearance's system colours that the palette and the chat button use.
inline QColor accent() { return QColor(10, 132, 255); }
inline QColor systemBlue() { return QColor(10, 132, 255); }
inline QColor secondary() { return QColor(235, 235, 245, 153); }
inline QColor orange() { return QColor(255, 159, 10); }
inline QColor red() { return QColor(255, 69, 58); }
inline QColor panelBackground() { return QColor(40, 40, 42); }

QFont font(double size, QFont::Weight weight = QFont::Normal);

// A label that shows its text as typed: never as HTML, wrapping or not.
QLabel* plainLabel(double fontSize, const QColor& color, bool wrap, bool selectable);
void setLabelColor(QLabel* label, const QColor& color);

// A tool tip that Qt shows as the characters given: a message or a file name that looks
// like HTML must not be rendered as such.
QString plainToolTip(const QString& text);

}  // namespace vt::feedback_style
