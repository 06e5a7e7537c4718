// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>

namespace vt {

// Copies a file into a staging folder, replacing what is there; the destination, or nothing
// after logging why the copy failed.
std::optional<std::filesystem::path> copyIntoStaging(const std::filesystem::path& source,
                                                     const std::filesystem::path& destination);

}  // namespace vt
