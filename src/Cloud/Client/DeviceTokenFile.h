// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vt::cloud {

// The device token a store server gave this computer at enrolment, in a file of its own beside
// cloud.json that only the user may read (0600). Whoever holds it is this device to the server:
// it is never logged, shown or written anywhere else.
namespace DeviceTokenFile {

inline constexpr const char* fileName = "cloud-device-token";

std::filesystem::path file();
// The token, or nothing when there is none (or it cannot be read).
std::optional<std::string> read();
// Replaces the file atomically; it never exists with wider permissions than 0600.
Status write(const std::string& token);

}  // namespace DeviceTokenFile

}  // namespace vt::cloud
