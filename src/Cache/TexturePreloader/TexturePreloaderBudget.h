// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vt {

namespace platform {
class UserDefaults;
}

// The user default that caps the bytes of the preloader's two tiers together.
inline constexpr const char* kTexturePreloaderBudgetKey = "VTTexturePreloaderBudgetBytes";

// 64 MiB (the first sixty-odd images of a folder at both sizes), or a quarter of the
// machine's physical memory when that is smaller. The viewer reads any other image's level
// from the disk cache, a matter of milliseconds; holding a whole folder made the program's
// memory grow with the folder.
std::int64_t defaultTexturePreloaderBudget();

// The budget the user default sets: its value when that is a positive number of bytes; the
// default when it is unset, and also, with a line to `log`, when it is zero, negative or not
// a number.
std::int64_t texturePreloaderBudget(const platform::UserDefaults& defaults,
                                    const std::function<void(std::string)>& log);

}  // namespace vt
