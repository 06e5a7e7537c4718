// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string_view>

namespace vt::gallery {

// The content type of an image that browsers display, recognised from the file's first
// bytes. TIFF is left out on purpose: most RAW originals begin like a TIFF file, and a browser
// must not be told that such a file is an image. Nothing for anything else.
std::optional<std::string_view> sniffedImageType(std::string_view head);

// Bytes enough for every signature, HEIF's list of compatible brands included.
inline constexpr std::size_t sniffLength = 64;

}  // namespace vt::gallery
