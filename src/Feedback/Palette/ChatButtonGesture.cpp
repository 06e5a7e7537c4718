// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/Palette/ChatButtonGesture.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Tells a click from a move by the pointer's larger axis distance. changed() saves the offset when
// a move starts and then follows the pointer unclamped; ended() uses that saved offset to choose
// the outcome, clears it and clamps the result.
double largerAxis(platform::Point t) { return std::max(std::abs(t.x), std::abs(t.y)); }

double clampAxis(double value, double containerLength) {
    // In a container of 300 the range is -228 to 0, so -250 becomes -228 and 10 becomes 0; in one
    // of 50 only 0 is left.
    return std::min(0.0, std::max(value, -std::max(0.0, containerLength - ChatButtonGesture::side)));
}

}  // namespace

platform::Size ChatButtonGesture::clampedOffset(bool movable, platform::Size offset,
                                                const std::optional<platform::Size>& container) {
    if (!movable || !container) return {};
    return {clampAxis(offset.width, container->width), clampAxis(offset.height, container->height)};
}

void ChatButtonGesture::changed(platform::Point translation) {
    pressed_ = true;
    if (!movable_) return;
    if (!dragOrigin_ && largerAxis(translation) > moveThreshold) dragOrigin_ = offset_;
    // The translation counts from the press, so it is added to the saved origin; adding it to
    // offset_ would count earlier movement again.
    if (dragOrigin_) offset_ = {dragOrigin_->width + translation.x, dragOrigin_->height + translation.y};
}

ChatButtonGesture::Outcome ChatButtonGesture::ended(platform::Point translation,
                                                    const std::optional<platform::Size>& container) {
    pressed_ = false;
    // A fixed button released at 3.5 still clicks, while a movable one that changed() saw at 3.5
    // has already begun a move and does not get here.
    if (!dragOrigin_) return largerAxis(translation) <= clickTolerance ? Outcome::click : Outcome::none;
    dragOrigin_.reset();
    offset_ = clampedOffset(movable_, offset_, container);
    return Outcome::moved;
}

}  // namespace vt
