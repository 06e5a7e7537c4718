// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <string>

namespace vt::platform {

// What the running program knows of itself: identifier, version, where it lives.
struct Bundle {
    static std::string identifier();           // the preferences domain of the app
    static ValueMap infoDictionary();          // "CFBundleIdentifier", "CFBundleShortVersionString", ...
    static std::filesystem::path executableDirectory();
    static std::string operatingSystemVersion();  // e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0"
};

}  // namespace vt::platform
