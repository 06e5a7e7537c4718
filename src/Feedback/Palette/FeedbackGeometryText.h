// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Rect.h"

#include <string>
#include <string_view>

namespace vt {

// The brace forms in which the palette's frame and the chat button's offset are stored:
// "{{x, y}, {w, h}}" and "{x, y}", numbers in the C locale in their shortest exact form.
std::string rectText(const platform::Rect& rect);
std::string pointText(const platform::Point& point);

// Lenient readers: the numbers are taken in order, whatever separates them; text with fewer
// numbers than the form needs reads as the zero rectangle or point.
platform::Rect rectFromText(std::string_view text);
platform::Point pointFromText(std::string_view text);

}  // namespace vt
