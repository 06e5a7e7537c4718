// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"

#include <filesystem>

namespace vt {

// An SVG (or gzip-compressed SVG) drawn so that its long side is maxPixelSize, on
// transparency, as 8-bit sRGB RGBA. The error carries librsvg's message.
Result<platform::Picture> renderSvg(const std::filesystem::path& file, int maxPixelSize);

}  // namespace vt
