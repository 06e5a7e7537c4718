// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vt::platform::detail {

// The Orientation tag (0x0112) of IFD0 in a TIFF-structured block (starting with "II" or
// "MM"; also the magic numbers of TIFF-based camera RAW files); 0 when absent or unreadable.
int exifOrientation(const std::uint8_t* tiff, std::size_t size);
// Same for an APP1 or eXIf payload that may start with "Exif\0\0".
int exifOrientationOfPayload(const std::uint8_t* data, std::size_t size);
// A minimal EXIF block (TIFF structure, big-endian) holding only the orientation.
std::string exifWithOrientation(int orientation);

}  // namespace vt::platform::detail
