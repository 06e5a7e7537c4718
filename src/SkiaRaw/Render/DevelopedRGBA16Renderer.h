// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Render/DevelopedRenderRequest.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vt {

// Rows developed per band: the develop never holds a full-size half-float image.
inline constexpr int kDevelopedBandRows = 512;

// Develops the whole source into `out` (width × height × 4 values, RGBA, top row first,
// alpha 65535) band by band, then applies the film-engine plug-in unless the mode is HDR.
// `progress` (optional) gets up to 0.9 over the bands and 0.97 after the plug-in. Returns an
// error text, empty on success; after an error the buffer's content is undefined.
// Re-entrant: uses only its arguments.
std::string pbRenderDevelopedRGBA16(const PBDevelopedRenderRequest& request, std::uint16_t* out,
                                    const std::function<void(float)>& progress);

// The pixel count of a width × height image, or nothing when either side is below 1 or the
// count (or its 16-bit RGBA byte size) does not fit.
std::optional<std::size_t> pbCheckedPixelCount(std::int64_t width, std::int64_t height);

}  // namespace vt
