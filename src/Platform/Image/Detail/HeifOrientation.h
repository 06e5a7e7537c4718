// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt::platform::detail {

// The EXIF orientation code equivalent to the rotation (irot) and mirror (imir) properties
// of a HEIF file's primary image, applied in their listed order; 0 when it has neither.
int heifPrimaryOrientation(const std::uint8_t* data, std::size_t size);

}  // namespace vt::platform::detail
