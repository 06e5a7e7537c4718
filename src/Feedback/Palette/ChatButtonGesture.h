// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Rect.h"

#include <optional>

namespace vt {

// The chat button's press, click and move rules, apart from any view. A movable button is
// displaced from its resting corner (bottom-right of its container) by an offset: negative
// width to the left, negative height upwards.
class ChatButtonGesture {
public:
    static constexpr double side = 72;  // the 44-point circle with 14 points around it
    static constexpr double moveThreshold = 3;   // more than this starts a move
    static constexpr double clickTolerance = 4;  // up to this a release is a click

    enum class Outcome { none, click, moved };

    ChatButtonGesture(bool movable, platform::Size storedOffset) : movable_(movable), offset_(storedOffset) {}

    // The offset shown in a container: (0, 0) for a fixed button or without a container;
    // otherwise each axis kept so that the button stays inside (0 where the container is
    // smaller than the button).
    static platform::Size clampedOffset(bool movable, platform::Size offset,
                                        const std::optional<platform::Size>& container);

    // The pointer moved (or went down) with this displacement since the press.
    void changed(platform::Point translation);
    // The pointer went up. A move ends with the offset clamped to `container`, which the
    // caller then stores.
    Outcome ended(platform::Point translation, const std::optional<platform::Size>& container);

    bool movable() const { return movable_; }
    bool pressed() const { return pressed_; }
    bool moving() const { return dragOrigin_.has_value(); }
    platform::Size offset() const { return offset_; }

private:
    bool movable_;
    bool pressed_ = false;
    platform::Size offset_;
    std::optional<platform::Size> dragOrigin_;
};

}  // namespace vt
