// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RawBridge/FloatBuffer.h"

#include <cstdint>

namespace vt {

// Interleaved float samples, rows top to bottom.
struct FloatImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    FloatBuffer samples;
};

}  // namespace vt
