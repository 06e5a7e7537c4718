// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/Clock.h"

#include <chrono>

namespace vt {

using MediaTime = std::chrono::steady_clock::time_point;

// Both grid animations (zoom and layout change) last this long and tick 120 times a second.
inline constexpr double kGridAnimationSeconds = 0.3;
inline constexpr platform::Duration kGridAnimationTick{1.0 / 120.0};

// 1 − (1 − t)³: fast start, gentle landing; exactly 1 from t = 1 on.
double easeOutCubic(double t);

// The linear progress of a grid animation that began at `start`: 0 at the start, 1 after
// 0.3 s (and beyond 1 later).
double gridAnimationProgress(MediaTime start, MediaTime now);

}  // namespace vt
