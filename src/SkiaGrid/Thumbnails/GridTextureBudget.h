// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vt {

namespace platform {
class UserDefaults;
}

// The user default that caps the bytes of the grid's thumbnail textures. There is no GPU
// memory to spill into here: every texture is process memory.
inline constexpr const char* kGridTextureBudgetKey = "VTGridTextureBudgetBytes";

// 96 MiB besides what is on screen (which always stays), or an eighth of the machine's
// physical memory when that is smaller: some five hundred 256 px thumbnails, a few screens
// either way of the one shown. What goes is read again from the disk cache when its cell
// comes back.
std::int64_t defaultGridTextureBudget();

// The budget the user default sets: its value when that is a positive number of bytes; the
// default when it is unset, and also, with a line to `log`, when it is zero, negative or not
// a number.
std::int64_t gridTextureBudget(const platform::UserDefaults& defaults, const std::function<void(std::string)>& log);

}  // namespace vt
