// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/AttachmentImage.h"

#include <optional>
#include <string>

namespace vt {

// An image encoded within attachmentByteLimit: the bytes, "image/png" or "image/jpeg", and
// what was done to get there (none for a full-size PNG).
struct FittedImage {
    std::string bytes;
    std::string mime;
    std::optional<std::string> note;
};

// The image drawn at `scale` times its size in points (sides rounded, at least 1) as an
// 8-bit bitmap with the image's alpha and colour space; none when it cannot be made.
std::optional<platform::Picture> rasterizeImage(const AttachmentImage& image, double scale);

// PNG at full size when it fits, else JPEG (quality 0.8) at 100, 75, 50, 35, 25 and 15 % of
// the size in points, the first that fits; none when nothing does.
std::optional<FittedImage> encodeImageToFit(const AttachmentImage& image);

}  // namespace vt
