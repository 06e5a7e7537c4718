// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/DevelopKernelRunner.h"

#include "Platform/Dispatch/BandThreadPool.h"

#include <cstddef>

namespace vt {

namespace {

// Develops a target by cutting its rows into bands of 16 and handing them to the shared thread
// pool. Both public overloads end in runBands, which rejects an unusable target before writing
// pixels, and differ only in thread limit, kernel path and the callback run after a band.
constexpr int kBandRows = 16;
// Below this many pixels a develop costs less than waking the workers.
constexpr std::size_t kMinParallelPixels = 16384;

}  // namespace

namespace {

bool runBands(const DevelopShader& shader, const DevelopTarget& target, int maxThreads, DevelopKernelPath path,
              const std::function<void(int, int)>* afterRows) {
    if (!target.pixels || target.width <= 0 || target.height <= 0) return false;
    if (target.rowBytes / 8 < static_cast<std::size_t>(target.width)) return false;

    const std::size_t pixels = static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height);
    if (pixels < kMinParallelPixels) maxThreads = 1;
    // Rounds up so a short last band is kept: 40 rows give (40 + 15) / 16 = 3 bands, 0–16, 16–32
    // and 32–40.
    const int bands = (target.height + kBandRows - 1) / kBandRows;
    platform::BandThreadPool::shared().parallelFor(bands, maxThreads, [&](int band) {
        const int begin = band * kBandRows;
        const int end = begin + kBandRows < target.height ? begin + kBandRows : target.height;
        developKernelRows(shader, target, begin, end, path);
        if (afterRows) (*afterRows)(begin, end);
    });
    return true;
}

}  // namespace

bool runDevelopKernel(const DevelopShader& shader, const DevelopTarget& target, int maxThreads,
                      DevelopKernelPath path) {
    return runBands(shader, target, maxThreads, path, nullptr);
}

bool runDevelopKernel(const DevelopShader& shader, const DevelopTarget& target,
                      const std::function<void(int begin, int end)>& afterRows) {
    // An empty std::function is passed on as null, because calling it would throw
    // std::bad_function_call.
    return runBands(shader, target, 0, DevelopKernelPath::automatic, afterRows ? &afterRows : nullptr);
}

}  // namespace vt
