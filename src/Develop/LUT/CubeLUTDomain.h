// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace vt {

// ACEScct in, display sRGB out: the develop effect's LUT domain code for such a table.
inline constexpr int kCubeLUTDomainACEScct = 3;
// Undetermined: the caller keeps the domain it has.
inline constexpr int kCubeLUTDomainUnknown = -1;

// Looks for a comment "# Input:" within the first 4096 bytes of a `.cube` file; when the rest
// of that line names "ACEScct" (case-sensitive) the result is 3, otherwise (or when the file
// cannot be read) −1.
int pbDetectCubeLUTDomain(const std::filesystem::path& path);

}  // namespace vt
