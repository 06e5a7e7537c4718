// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PaletteChromeConstruction.h"

#include "Palettes/Kit/PaletteChromeMetrics.h"
#include "Palettes/UI/PBPaletteChromeView.h"
#include "Palettes/UI/PBPaletteContainerVC.h"
#include "Palettes/UI/PBPalettePanel.h"

namespace vt {

// Assembles a palette from the caller's options: a panel, a chrome view that wraps the content,
// and a container controller that joins the two. The close action is given to both the panel and
// the chrome, so either can trigger it.
PBPalettePanel* makeChromePalette(ChromePaletteOptions options) {
    auto* panel = new PBPalettePanel();
    panel->resize(options.initialContentSize);
    panel->setWindowTitle(options.title);
    // A default QSize is invalid, so a caller that leaves this out sets no minimum.
    if (options.minimumSize.isValid()) panel->setMinimumSize(options.minimumSize);
    panel->onCloseRequested = options.closeAction;

    auto* chrome = new PBPaletteChromeView(options.title, options.content, options.resize);
    chrome->onClose = options.closeAction;
    chrome->setMenuBuilder(nullptr);

    panel->paletteChrome = chrome;
    panel->setContentViewController(new PBPaletteContainerVC(chrome));
    panel->setContentSize(QSize(options.contentSize.width(),
                                options.contentSize.height() + int(chromeMetrics::height)));
    // Comes after the content size, so that a frame restored under this name is not overwritten.
    panel->setFrameAutosaveName(options.frameAutosaveName);
    return panel;
}

}  // namespace vt
