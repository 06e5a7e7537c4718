// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/BootID.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace vt::platform {

// Reads the kernel's boot identifier once, on the first call, and keeps it for later ones; a line
// with anything but hex digits and hyphens becomes empty, as does an unreadable file.
const std::string& bootID() {
    static const std::string id = [] {
        std::string text;
        std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), text);
        const bool plain = std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) || c == '-'; });
        return plain ? text : std::string();
    }();
    return id;
}

}  // namespace vt::platform
