// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vt {

// An SVG (or gzip-compressed SVG) drawn so that its long side is maxPixelSize, on
// transparency, as 8-bit sRGB RGBA. The error carries librsvg's message.
Result<platform::Picture> renderSvg(const std::filesystem::path& file, int maxPixelSize);
// The same for a document held in memory (pasted or dropped artwork).
Result<platform::Picture> renderSvgData(std::string_view bytes, int maxPixelSize);

// The document's own size in CSS pixels (96 per inch), or its view box's when it only gives
// proportions; nothing when librsvg cannot read it or it gives neither.
struct SvgSize {
    double width = 0;
    double height = 0;
};
std::optional<SvgSize> svgIntrinsicSizeOfData(std::string_view bytes);

}  // namespace vt
