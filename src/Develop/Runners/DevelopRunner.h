// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"
#include "Platform/Image/PixelMemory.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vt {

// Develop output: width × height RGBA half floats, top row first, row stride width × 8 bytes.
// Its memory is not cleared first: the develop writes every pixel.
using PBDevelopBuffer = platform::PixelVector<std::uint16_t>;

// Develops the image into the buffer after running the measurements the values ask for
// (pbPrepareDevelopValues). On failure the buffer is emptied, the sizes are 0 and the result
// is false. Runs on the caller's thread (the kernel spreads its rows over the band pool).
bool pbDevelopToHalfPixelsCPU(const TextureRef& image, const PBAdjustValues& values,
                              bool preserveHighlights, PBDevelopBuffer& buffer, int& width,
                              int& height);

// Where pbDevelopOverImageCPU put the develop.
enum class DevelopedInto { image, buffer };

// pbDevelopToHalfPixelsCPU, written over the image's own pixels when each developed pixel
// reads only its own, so that no second full-size buffer is needed (the caller must hold
// the image alone; afterwards the image holds the develop); otherwise into `buffer`,
// sized width × height × 4. Nothing on failure.
std::optional<DevelopedInto> pbDevelopOverImageCPU(const std::shared_ptr<CPUTexture>& image,
                                                   const PBAdjustValues& values, bool preserveHighlights,
                                                   PBDevelopBuffer& buffer);

// The GPU develop. This build has no GPU device: the first call logs once that the develop
// stays on the CPU, and every call returns false with an empty buffer, so callers take the
// CPU develop, which gives the same pixels.
bool pbDevelopToHalfPixelsGPU(const TextureRef& image, const PBAdjustValues& values,
                              bool preserveHighlights, PBDevelopBuffer& buffer, int& width,
                              int& height);

// The raster develop alone, with the values as given (no measurements): what the
// measurements develop their proxies with.
bool pbDevelopRasterCPU(const TextureRef& image, const PBAdjustValues& values,
                        bool preserveHighlights, PBDevelopBuffer& buffer, int& width, int& height);

}  // namespace vt
