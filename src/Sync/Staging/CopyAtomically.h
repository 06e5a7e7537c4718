// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>

namespace vt {

// Puts a copy of `source` at `destination` so that readers see either the old file or the
// complete new one: the copy is written as "." + name + ".incoming-" + 8 characters of a new
// UUID beside the destination, then renamed over it. The destination's folder is created.
// On failure no temporary file is left; a failed rename reports errno with the text
// "rename di <name> fallito (errno N)".
Status copyAtomically(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace vt
