// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Kit/PBPaletteResize.h"

#include <QSize>
#include <QString>

#include <functional>

class QWidget;

namespace vt {

class PBPalettePanel;

struct ChromePaletteOptions {
    QString title;
    QWidget* content = nullptr;  // taken over by the palette
    QSize contentSize;           // the content's size; the panel adds the chrome above it
    PBPaletteResize resize;
    std::function<void()> closeAction;  // the close button and Escape
    QString frameAutosaveName;
    QSize minimumSize;  // of the whole panel
    QSize initialContentSize = QSize(380, 420);
};

// Builds a floating palette with the standard chrome: title row, close button, hairlines,
// the content and, when it can be resized, a grip. The options button starts hidden; a
// caller that offers a menu sets the chrome's menu builder afterwards. The panel's frame is
// restored from its autosave name when one was saved. The caller owns the panel.
PBPalettePanel* makeChromePalette(ChromePaletteOptions options);

}  // namespace vt
