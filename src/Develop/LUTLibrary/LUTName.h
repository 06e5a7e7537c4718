// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt {

// The key under which the LUT library finds a LUT by name: white space and line breaks trimmed
// at both ends, a ".cube" extension (any letter case) removed, then lower-cased. So
// " Film Warm.CUBE" and "film warm" are the same LUT; any other extension stays in the name.
std::string normalizedLUTName(std::string_view name);

// The last component of a path text, trailing separators ignored ("/a/b/" gives "b").
std::string_view lastPathComponent(std::string_view path);

// Library order of LUT file names: locale-aware, letter case ignored.
bool lutFileNameLess(std::string_view a, std::string_view b);

}  // namespace vt
