// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Decode/PlatformRawDecode.h"

#include "Develop/Runners/PlatformRawRaster.h"
#include "SkiaRaw/Decode/PlatformCameraLine.h"

namespace vt {

DecodedRaster pbDecodeRawWithCoreImage(const std::string& path, double scale, bool wantCameraLine, bool denoise) {
    DecodedRaster out;
    auto filter = pbPlatformRawFilter(path, scale, denoise);
    if (!filter) return out;
    TextureRef image = pbPlatformRawRaster(*filter, kRawFallbackMaxPixels);
    if (!image) return out;
    // The filter's properties already fall back from the file's own metadata to LibRaw's.
    if (wantCameraLine)
        out.cameraLine =
            pbPlatformCameraLine(filter->properties(), filter->neutralTemperature(), filter->neutralTint());
    out.width = image->width();
    out.height = image->height();
    out.image = std::move(image);
    return out;
}

}  // namespace vt
