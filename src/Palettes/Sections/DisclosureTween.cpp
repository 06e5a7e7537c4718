// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Sections/DisclosureTween.h"

#include <algorithm>

namespace vt {

// Interpolates the angle from where it stands to a target; after a start, the caller repeats
// advance with times from the same clock until it returns false.
bool DisclosureTween::setExpanded(bool expanded, bool animated, double now) {
    const double target = expanded ? 90 : 0;
    if (animated && target == targetAngle_) return false;
    targetAngle_ = target;
    running_ = false;
    if (!animated) {
        angle_ = target;
        return false;
    }
    startAngle_ = angle_;
    startTime_ = now;
    running_ = true;
    return true;
}

bool DisclosureTween::advance(double now) {
    if (!running_) return false;
    const double t = std::clamp((now - startTime_) / duration, 0.0, 1.0);
    // Quadratic ease-out: halfway in time from 0 to 90, the factor is 1 - 0.25 = 0.75, giving 67.5
    // degrees.
    angle_ = startAngle_ + (targetAngle_ - startAngle_) * (1 - (1 - t) * (1 - t));
    // The call that reaches the target also returns false, so the angle must be read after it too.
    if (t >= 1) running_ = false;
    return running_;
}

}  // namespace vt
