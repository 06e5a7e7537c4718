// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/DarkPalette.h"

#include <QColor>

namespace vt {

QPalette darkApplicationPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(22, 22, 22));
    dark.setColor(QPalette::AlternateBase, QColor(38, 38, 38));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(45, 45, 45));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(10, 132, 255));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(45, 45, 45));
    dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
    // Secondary texts (help lines, the sidebar's progress line, the sync item) use this role;
    // left unset it stays the light palette's half-black, unreadable on these backgrounds.
    dark.setColor(QPalette::PlaceholderText, QColor(152, 152, 152));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    // Fusion etches disabled text with the Light colour; on a dark palette that reads as a
    // blurred double (the Edit menu's Undo and Redo are disabled most of the time).
    dark.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    return dark;
}

}  // namespace vt
