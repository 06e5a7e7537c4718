// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Platform/RawFilter/PlatformRawFilter.h"

#include <memory>
#include <string>

namespace vt {

// The platform RAW engine's noise reduction while a photo's Denoise switch is on. The editor,
// the thumbnails, the exports and the saved copies all develop with this one amount, so that
// a denoised photo looks the same everywhere.
inline constexpr float kDenoiseNoiseReduction = 0.6f;

// The platform RAW engine opened on `path` with the develop's parameters: the first decoder
// version whose name holds a 9, `scale` when 0 < scale < 1, and the noise reduction when
// `denoise`. None when the engine cannot open the file.
std::unique_ptr<platform::PlatformRawFilter> pbPlatformRawFilter(const std::string& path, double scale, bool denoise);

// The filter's developed image as an untagged linear RGBA half raster (alpha 1), upright by
// the file's own orientation as the RAW decode bridge's images are, so that the sidecar's
// relative orientation applies to both alike. Null when the engine fails or the image has
// more than `maxPixels` pixels.
TextureRef pbPlatformRawRaster(platform::PlatformRawFilter& filter, std::int64_t maxPixels);

}  // namespace vt
