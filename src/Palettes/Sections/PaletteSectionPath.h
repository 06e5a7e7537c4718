// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vt {

// The titles of nested sections from the outermost inward. A row carries the path of the
// section that holds it.
using PaletteSectionPath = std::vector<std::string>;

// Section keys join the titles with the unit separator, which no title contains.
inline constexpr char paletteSectionKeySeparator = '\x1F';

std::string paletteSectionKey(const PaletteSectionPath& path);
// The key of the section made of the first `count` components.
std::string paletteSectionKey(const PaletteSectionPath& path, std::size_t count);

}  // namespace vt
