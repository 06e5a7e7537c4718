// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/DevelopShader.h"
#include "Develop/Core/DevelopTarget.h"

#include <array>

namespace vt {

// A plain per-pixel transcription of the develop effect, one stage after another with the
// standard library's maths, used to check the vector kernel. The grain noise uses the
// double-precision sine rounded to float, like the kernel's own sine.
std::array<float, 4> developReferencePixel(const DevelopShader& shader, float px, float py);

// Rows [rowBegin, rowEnd) of the target through the reference, stored like the kernel stores.
void developReferenceRows(const DevelopShader& shader, const DevelopTarget& target, int rowBegin,
                          int rowEnd);

}  // namespace vt
