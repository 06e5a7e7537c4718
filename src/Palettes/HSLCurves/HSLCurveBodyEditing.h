// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

namespace vt {

class ZUVEHSLCurvesVM;

// What the pointer does on the HSL curve surface, in the surface's points (origin top left,
// y down) for a surface of w × h points: a press adds or picks a point, a drag moves it once
// the pointer has left an 8-point dead zone, a drag more than 28 points outside removes it, a
// double-click removes the point under the pointer and a right-click makes its output
// neutral. Every edit goes through the view model, which opens the gesture at its first live
// change; the release, double-click and right-click close it. Main thread only.
class HSLCurveBodyEditing {
public:
    struct Dragging {
        int i = 0;               // index of the pressed point in the current mode's list
        double sx = 0, sy = 0;   // its coordinates when the press began
        double fromX = 0, fromY = 0;  // where movement is measured from
        bool engaged = false;    // the pointer has left the dead zone
    };

    static constexpr double kHitRadius = 12;
    static constexpr double kDeadZone = 8;
    static constexpr double kRemoveMargin = 28;

    explicit HSLCurveBodyEditing(ZUVEHSLCurvesVM& vm) : vm_(vm) {}

    // The surface's size in points; each side below 1 counts as 1.
    void setSize(double width, double height);
    double width() const { return w_; }
    double height() const { return h_; }

    void press(double px, double py);
    void drag(double px, double py);
    void release();
    void doubleClick(double px, double py);
    void rightClick(double px, double py);

    // The nearest point of the current mode strictly within 12 points; the earlier one of
    // equal distance.
    std::optional<int> pointUnder(double px, double py) const;
    const std::optional<Dragging>& dragging() const { return dragging_; }

private:
    void closeGesture();

    ZUVEHSLCurvesVM& vm_;
    double w_ = 1, h_ = 1;
    std::optional<Dragging> dragging_;
};

}  // namespace vt
