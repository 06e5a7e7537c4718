// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/ColorWheels/ZUVEColorWheelsVM.h"

#include <optional>

namespace vt {

// What the pointer and the arrow keys do to one wheel of the model: the puck moves by the
// pointer's movement (44 points per unit), the left bar edits the tonal range (luma on the
// Global wheel) and the right bar the saturation, 96 points of upward movement adding 4.
// Every edit ends in the model's pushLiveChange. Positions are in face points, y down.
class ColorWheelFaceEditor {
public:
    enum class Bar { left, right };

    ColorWheelFaceEditor(ZUVEColorWheelsVM& vm, int index) : vm_(vm), index_(index) {}

    int index() const { return index_; }

    void puckDown(double px, double py);
    void puckDrag(double px, double py);
    void puckUp() { puckGrab_.reset(); }
    void puckDoubleClick();

    void barDown(Bar bar, double py);
    void barDrag(Bar bar, double py);
    void barUp() { arcGrab_.reset(); }
    void barDoubleClick(Bar bar);

    // dx, dy of −1, 0 or 1 (up is +y); shift moves 10 points instead of 1.
    void arrowKey(int dx, int dy, bool shift);

    bool isDraggingPuck() const { return puckGrab_.has_value(); }
    bool isDraggingBar() const { return arcGrab_.has_value(); }

private:
    struct PuckGrab {
        double x, y, fromX, fromY;
    };
    struct ArcGrab {
        double value, y;
    };
    ZUVEColorWheelsVM::Wheel wheel() const;
    void setOffset(double x, double y);

    ZUVEColorWheelsVM& vm_;
    int index_;
    std::optional<PuckGrab> puckGrab_;
    std::optional<ArcGrab> arcGrab_;
};

}  // namespace vt
