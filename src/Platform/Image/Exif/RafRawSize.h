// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>

namespace vt::platform::detail {

struct RawSize {
    int width = 0;
    int height = 0;
};

// The size of the raw image in a Fujifilm RAF file, from the RAF directory that follows the
// header: the cropped size when the directory has it, else the full size. Nothing for a file
// that is not a RAF or whose directory does not tell.
std::optional<RawSize> rafRawSize(const std::filesystem::path& path);

}  // namespace vt::platform::detail
