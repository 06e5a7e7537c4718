// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace vt {

// The name the user gave this computer: PRETTY_HOSTNAME of the machine-info file when it
// has a non-empty one, otherwise the host name; "" when neither can be read.
std::string hostDisplayName(const std::filesystem::path& machineInfo = "/etc/machine-info");

}  // namespace vt
