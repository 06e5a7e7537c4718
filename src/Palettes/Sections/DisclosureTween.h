// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// The turn of a section's disclosure triangle: 90 degrees (pointing down) when expanded,
// 0 (pointing right) when collapsed, eased out over 0.12 s. Times are monotonic seconds.
class DisclosureTween {
public:
    static constexpr double duration = 0.12;

    double angle() const { return angle_; }
    double targetAngle() const { return targetAngle_; }
    bool isRunning() const { return running_; }

    // Returns whether a turn started. Without animation the angle jumps to the target and a
    // running turn stops. With animation, a turn to the target it already heads for is left
    // alone; a new target starts a turn from the angle reached so far.
    bool setExpanded(bool expanded, bool animated, double now);
    // Moves a running turn to `now`; returns whether it still runs.
    bool advance(double now);

private:
    double angle_ = 90;
    double targetAngle_ = 90;
    double startAngle_ = 90;
    double startTime_ = 0;
    bool running_ = false;
};

}  // namespace vt
