// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/DevelopShader.h"
#include "Develop/Core/DevelopTarget.h"

namespace vt {

// Which instruction set the kernel runs on. Every path writes bit-identical pixels; the
// choice is only about speed (tests pin the paths against each other).
enum class DevelopKernelPath { automatic, baseline, avx2 };

// True when this processor can run the AVX2 path.
bool developKernelHasAVX2();

// True when each target pixel reads the source at its own position only (the source is
// neither moved nor scaled, and read as it is): a target that is the source's own pixels
// may then be developed over them.
bool developKernelReadsSourceInPlace(const DevelopShader& shader);

// The develop effect over rows [rowBegin, rowEnd) of the target: one pass per pixel, vector
// lanes across x, half-float RGBA out with alpha 1. Safe to call from several threads on
// disjoint rows. An AVX2 request on a processor without it runs the baseline path.
void developKernelRows(const DevelopShader& shader, const DevelopTarget& target, int rowBegin,
                       int rowEnd, DevelopKernelPath path = DevelopKernelPath::automatic);

}  // namespace vt
