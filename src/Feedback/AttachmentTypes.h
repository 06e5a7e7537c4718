// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The MIME type of an extension sent as it is (png, jpg, jpeg, gif, webp, svg), lower-cased
// extension expected; none for any other.
std::optional<std::string> mimeTypeForSendableExtension(std::string_view extension);

// tiff, tif, heic, heif, bmp, ico, jp2, jpe, pict: converted to PNG or JPEG.
bool isConvertibleImageExtension(std::string_view extension);

// The extension for a MIME type (compared lower-cased); none for another type or none.
std::optional<std::string> fileExtensionForMimeType(const std::optional<std::string>& mime);

}  // namespace vt
