// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vt::platform {

class UserDefaults;

// The byte budget that the user default `key` sets: its value when that is a positive
// number of bytes (a fraction is dropped); `fallback` when the key is unset, and also,
// with one line to `log` beginning with `logPrefix`, when the value is zero, negative or
// not a number.
std::int64_t byteBudgetDefault(const UserDefaults& defaults, const std::string& key, std::int64_t fallback,
                               const std::function<void(std::string)>& log, const std::string& logPrefix);

}  // namespace vt::platform
