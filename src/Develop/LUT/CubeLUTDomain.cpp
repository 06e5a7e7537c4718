// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/LUT/CubeLUTDomain.h"

#include "Develop/LUT/ReadFileBytes.h"

#include <algorithm>
#include <string_view>

namespace vt {

// Reads a LUT file and derives its domain code from the first "# Input:" comment near its start.
int pbDetectCubeLUTDomain(const std::filesystem::path& path) {
    auto bytes = pbReadFileBytes(path);
    if (!bytes) return kCubeLUTDomainUnknown;
    const std::string_view head(reinterpret_cast<const char*>(bytes->data()), std::min<std::size_t>(bytes->size(), 4096));
    const std::size_t input = head.find("# Input:");
    if (input == std::string_view::npos) return kCubeLUTDomainUnknown;
    // Skips the 8 characters of "# Input:". Without a line feed after it, find gives npos and
    // substr keeps the whole remainder.
    std::string_view rest = head.substr(input + 8);
    rest = rest.substr(0, rest.find('\n'));
    return rest.find("ACEScct") != std::string_view::npos ? kCubeLUTDomainACEScct : kCubeLUTDomainUnknown;
}

}  // namespace vt
