// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/ColorWheels/ColorWheelFaceEditor.h"
#include "Platform/Observable/Published.h"

#include <QWidget>

#include <vector>

namespace vt {

class ZUVEPaletteDragSurface;

// One wheel of the colour-grading palette, 160 × 140 points: a colour disc with a puck, a
// graticule with hue labels, the tonal-range (or luma) bar on the left and the saturation
// bar on the right. Drags on the disc move the puck by the pointer's movement, drags on the
// bars change their values, double-clicks reset, and the arrow keys nudge the puck.
class ZUVEColorWheelFace : public QWidget {
    Q_OBJECT
public:
    ZUVEColorWheelFace(ZUVEColorWheelsVM& vm, int index, QWidget* parent = nullptr);

    ZUVEPaletteDragSurface* puckArea() const { return puckArea_; }
    ZUVEPaletteDragSurface* leftBarArea() const { return leftArea_; }
    ZUVEPaletteDragSurface* rightBarArea() const { return rightArea_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateEnabled();

    ZUVEColorWheelsVM& vm_;
    ColorWheelFaceEditor editor_;
    ZUVEPaletteDragSurface* puckArea_;
    ZUVEPaletteDragSurface* leftArea_;
    ZUVEPaletteDragSurface* rightArea_;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
