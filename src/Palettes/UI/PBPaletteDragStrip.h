// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/UI/PBPaletteHeaderDragArea.h"

namespace vt {

// The grip beside the close button: two engraved ridges that say "drag here".
class PBPaletteDragStrip : public PBPaletteHeaderDragArea {
    Q_OBJECT
public:
    explicit PBPaletteDragStrip(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vt
