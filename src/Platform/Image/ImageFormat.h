// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vt::platform {

enum class ImageFormat { unknown, jpeg, png, tiff, webp, gif, bmp, heic };

// Recognised from the first bytes of the file, never from its name.
ImageFormat detectImageFormat(const std::uint8_t* data, std::size_t size);
// "jpeg", "png", "tiff", "webp", "gif", "bmp", "heic", "unknown".
std::string imageFormatName(ImageFormat format);

}  // namespace vt::platform
