// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <optional>

namespace vt {

// The image property dictionary of a camera RAW file read by LibRaw, for the RAW files exiv2
// cannot read (some CR3 files among them): the size of the image inside the sensor margins,
// the orientation, and the EXIF and TIFF facts in the keys of platform::ExifReader. Only
// files named with a camera RAW extension are handed to LibRaw (it also recognises files by
// their size alone); nothing for others or when LibRaw does not recognise the file. LibRaw's
// headers stay in the .cpp.
std::optional<ValueMap> rawFileProperties(const std::filesystem::path& path);

}  // namespace vt
