// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace vt::logpanel {

// The dark look of the main window's panes.
inline QColor label() { return QColor(255, 255, 255, 217); }
inline QColor secondary() { return QColor(255, 255, 255, 140); }
inline QColor orange() { return QColor(255, 159, 10); }
inline QColor green() { return QColor(48, 209, 88); }
inline QColor red() { return QColor(255, 69, 58); }
inline QColor controlBackground() { return QColor(38, 38, 41); }
inline QColor windowBackground() { return QColor(28, 28, 30); }
inline QColor whiteAt(double opacity) { return QColor(255, 255, 255, int(opacity * 255 + 0.5)); }
inline QColor blackAt(double opacity) { return QColor(0, 0, 0, int(opacity * 255 + 0.5)); }

QFont font(double size, QFont::Weight weight = QFont::Normal);
QFont monospaced(double size, QFont::Weight weight = QFont::Normal);
// The text styles of the panes, in points.
inline constexpr double kCaption = 10;
inline constexpr double kCaption2 = 9;
inline constexpr double kBody = 12;
inline constexpr double kHeadline = 13;

// A plain-text label in a font and colour; `selectable` lets the user copy it.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr,
                  bool selectable = false);
QFrame* makeDivider(QWidget* parent = nullptr);
// The header of a section in the log panel's tabs: a divider line with the title in capitals
// below it.
QWidget* panelSectionHeader(const QString& title, QWidget* parent = nullptr);
// "rgba(r,g,b,a)" for style sheets.
QString css(const QColor& colour);
// A symbol of the system set drawn small (check marks, dashed circles, info and document
// glyphs); the names are those the views use.
QString symbolGlyph(const QString& name);

}  // namespace vt::logpanel
