// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Rect.h"

#include <optional>
#include <string_view>

namespace vt {

// Where the feedback palette stands. All rectangles are in the windowing system's
// coordinates, y growing downwards.
namespace palette_placement {

inline constexpr double contentWidth = 320;
inline constexpr double contentHeight = 448;
inline constexpr double minimumWidth = 288;
inline constexpr double minimumHeight = 368;
inline constexpr double inset = 14;
// The reference when there is neither a window nor a screen.
inline constexpr platform::Rect fallbackReference{0, 0, 1200, 800};

// The stored frame when it parses and is more than 10 wide and high; else nothing.
std::optional<platform::Rect> storedFrame(std::string_view text);

// The panel moved, keeping its size, to the reference's bottom-right corner, `inset` in from
// its right and bottom edges.
platform::Rect bottomRightOf(const platform::Rect& reference, const platform::Size& panel);

// The frame shrunk to the screen's visible area where it is larger, then moved into it.
// Without a screen the frame stays as it is.
platform::Rect clampToScreen(const platform::Rect& frame, const std::optional<platform::Rect>& visibleArea);

}  // namespace palette_placement
}  // namespace vt
