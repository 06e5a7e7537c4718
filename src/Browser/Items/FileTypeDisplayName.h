// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt {

// The display name of an image file's type from its path extension as written: "PNG image",
// "TIFF image", "JPEG image", "HEIC image" (for every HEIF/HEIC extension, ".hif" too),
// otherwise the upper-cased extension followed by " image"; "Other" for an empty extension.
std::string fileTypeDisplayName(std::string_view pathExtension);

}  // namespace vt
