// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/DevelopKernel.h"

#include <functional>

namespace vt {

// Runs the develop kernel over the whole target in row bands on the shared band pool, using
// at most maxThreads threads including the caller (0: all). The pixels do not depend on the
// number of threads. False, with nothing written, when the target is unusable (no pixels, a
// side not above 0, or a row stride below width × 8).
bool runDevelopKernel(const DevelopShader& shader, const DevelopTarget& target, int maxThreads = 0,
                      DevelopKernelPath path = DevelopKernelPath::automatic);

// The same, with `afterRows` called for each band of rows [begin, end) as soon as the band is
// developed, on the thread that developed it: a conversion that follows the develop reads the
// band while it is still in that core's cache, and the frame waits for one pass, not two.
bool runDevelopKernel(const DevelopShader& shader, const DevelopTarget& target,
                      const std::function<void(int begin, int end)>& afterRows);

}  // namespace vt
