// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPalette>

namespace vt::paletteColors {

// The dark look of floating palettes: text in white at two strengths, white hairlines and a
// near-black HUD background, translucent where the window system can show it.
inline QColor label() { return QColor(255, 255, 255, 217); }           // 85 %
inline QColor secondaryLabel() { return QColor(255, 255, 255, 140); }  // 55 %
inline QColor hairline() { return QColor(255, 255, 255, 26); }         // 10 %
inline QColor whiteAt(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}
inline QColor hudBackground(bool translucent) {
    return translucent ? QColor(28, 28, 30, 232) : QColor(30, 30, 32);
}

// Colours for the standard controls inside a palette.
inline QPalette controls(bool translucent) {
    QPalette p;
    const QColor text = label(), disabled(255, 255, 255, 64);
    p.setColor(QPalette::Window, hudBackground(translucent));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(18, 18, 20));
    p.setColor(QPalette::AlternateBase, QColor(40, 40, 42));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, secondaryLabel());
    p.setColor(QPalette::Button, QColor(64, 64, 68));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Light, QColor(90, 90, 94));
    p.setColor(QPalette::Midlight, QColor(76, 76, 80));
    p.setColor(QPalette::Mid, QColor(50, 50, 54));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(45, 45, 48));
    p.setColor(QPalette::ToolTipText, text);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

}  // namespace vt::paletteColors
