// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Kit/PBPaletteResize.h"
#include "Palettes/Kit/PaletteGripDrag.h"

#include <QWidget>

namespace vt {

// The corner grip of a resizable palette. A drag keeps the palette's left and top edges and
// moves its right and bottom edges along the grip's axes.
class PBPaletteResizeGrip : public QWidget {
    Q_OBJECT
public:
    explicit PBPaletteResizeGrip(PBPaletteResize axes, QWidget* parent = nullptr);

    PBPaletteResize axes() const { return axes_; }
    // What the last press recorded (screen points, origin bottom left).
    const PaletteGripAnchor& anchor() const { return anchor_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const PBPaletteResize axes_;
    PaletteGripAnchor anchor_;
};

}  // namespace vt
