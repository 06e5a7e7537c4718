// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Save/DevelopedSaveJob.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vt {

// The full-resolution develop converted to sRGB, handed to a caller: RGBA, top row first,
// 8-bit (width × 4 bytes a row) or 16-bit native order (width × 8), with sRGB ICC bytes.
// Every field empty or 0 on failure.
struct PBDevelopedPixels {
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::int64_t width = 0, height = 0, bytesPerRow = 0;
    std::shared_ptr<const std::string> icc;
};

// Develops the job (its mode is ignored: always profile to sRGB) without progress.
PBDevelopedPixels pbDevelopedPixels(const PBDevelopedSaveJob& job, bool eightBit);

}  // namespace vt
