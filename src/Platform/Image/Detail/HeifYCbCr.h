// SPDX-License-Identifier: GPL-3.0-or-later
// An 8-bit picture as the planes the HEVC encoder takes, for the encoder's .cpp only: this
// header pulls in libheif/heif.h.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"

#include <libheif/heif.h>

namespace vt::platform::detail {

// A new full-range BT.601 YCbCr 4:2:0 image (plus alpha when the picture has it) with the
// samples of an 8-bit RGB or RGBA picture. Handing libheif these planes spares it a copy of
// the picture as interleaved RGB and its own converted copy, while the encoder runs.
Result<heif_image*> makeYCbCr420Image(const Picture& picture);

}  // namespace vt::platform::detail
