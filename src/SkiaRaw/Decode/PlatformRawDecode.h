// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Decode/RawDecodeBackend.h"

#include <string>

namespace vt {

// A RAW file developed by the platform RAW engine with its own defaults (only the decoder
// version, the scale and, with `denoise`, its noise reduction are chosen), as a linear sRGB
// RGBA half raster of the file's sensor area times `scale`, upright by the file's
// orientation. The camera line is filled only when `wantCameraLine`. No image on any failure.
DecodedRaster pbDecodeRawWithCoreImage(const std::string& path, double scale, bool wantCameraLine,
                                       bool denoise = false);

}  // namespace vt
