// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Files/FileUtil.h"

#include <filesystem>
#include <string>

namespace vt {

// Texts of a path as file URLs give them.

// The path without trailing separators (the root stays "/").
std::string urlPath(const std::filesystem::path& path);
using platform::lastPathComponent;
// The text after the last dot of the last component, as written; empty when there is none
// or the name's only dot is its first character.
std::string pathExtension(const std::filesystem::path& path);

}  // namespace vt
