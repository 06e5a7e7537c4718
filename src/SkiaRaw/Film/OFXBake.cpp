// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Film/OFXBake.h"

#include "Develop/Core/PixelConversions.h"
#include "Develop/Runners/DevelopRunner.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/NumberText.h"
#include "SkiaRaw/Film/OFXScaledSourceCache.h"

#include <memory>
#include <new>
#include <vector>

namespace vt {

namespace {

// Carries one bake through its stages: reduce the source, develop it to half floats, widen it to a
// flipped float frame, let the renderer work on that frame, then narrow and flip it back into a
// texture. A stage that fails returns the result with a null image; an error from the renderer
// also sets renderFailed. The clock is read between stages for the log line, where only the
// differences matter.
double nowMs() {
    return std::chrono::duration<double, std::milli>(platform::Clock::current().uptime().time_since_epoch()).count();
}

std::string ms(double from, double to) { return platform::fixedDecimalText(to - from, 0); }

}  // namespace

OFXBakeResult pbRunOFXBake(const OFXBakeJob& job, OFXScaledSourceCache& cache, std::atomic<std::uint32_t>& bakeCounter,
                           const std::function<void(const std::string&)>& log) {
    OFXBakeResult result;
    const double t0 = nowMs();
    const TextureRef reduced = cache.reduced(job.source, job.edge);
    if (!reduced) return result;

    const double t1 = nowMs();
    PBDevelopBuffer half;
    int w = 0, h = 0;
    // A GPU develop that reports success but leaves the width at zero counts as failed, so the CPU
    // path still gets its turn.
    bool gpu = pbDevelopToHalfPixelsGPU(reduced, job.values, job.preserveHighlights, half, w, h) && w > 0;
    if (!gpu && !pbDevelopToHalfPixelsCPU(reduced, job.values, job.preserveHighlights, half, w, h)) return result;
    if (w < 1 || h < 1) return result;
    const std::size_t count = std::size_t(w) * std::size_t(h);
    // The converter below gets a bare pointer without a length, so the buffer is checked here for
    // four channels a pixel: 640 x 480 needs 1,228,800 elements.
    if (half.size() < count * 4) return result;

    const double t2 = nowMs();
    std::vector<float> frame;
    platform::PixelVector<std::uint8_t> bytes;
    try {
        // Both buffers are allocated before the render, so that running out of memory does not
        // waste a plug-in run. The output takes 8 bytes a pixel, four channels of two bytes.
        frame.resize(count * 4);
        bytes.resize(count * 8);
    } catch (const std::bad_alloc&) {
        return result;
    }
    pbHalfRGBAToFloatRGBAFlipped(half.data(), w, h, frame.data());

    const double t3 = nowMs();
    // The renderer works in place: the frame holds the developed pixels going in and is read as
    // the rendered ones afterwards. Absent parameters become an empty map, and an absent renderer
    // is treated as a render error.
    std::optional<std::string> error =
        job.render ? job.render(job.identifier, frame.data(), w, h, job.params.value_or(ValueMap{}))
                   : std::optional<std::string>("no film-engine renderer");
    // fetch_add returns the value before the addition, so the first bake is number 1. Failed
    // renders are counted too.
    const std::uint32_t bakeNumber = bakeCounter.fetch_add(1) + 1;

    const double t4 = nowMs();
    if (log) {
        log("[OFX] bake #" + std::to_string(bakeNumber) + " " + std::to_string(w) + "x" + std::to_string(h) + " (" +
            (job.edge < OFXScaledSourceCache::kFullEdge ? "draft" : "full") + "): scale " + ms(t0, t1) + " + develop " +
            ms(t1, t2) + " (" + (gpu ? "gpu" : "cpu") + ") + tofloat " + ms(t2, t3) + " + plugin " + ms(t3, t4) +
            " ms" + (error ? " FAILED" : ""));
    }
    if (error) {
        if (log) log("[OFX] render '" + job.identifier + "' failed: " + *error);
        result.renderFailed = true;
        return result;
    }
    pbFloatRGBAToHalfRGBAFlipped(frame.data(), w, h, reinterpret_cast<std::uint16_t*>(bytes.data()));
    // The converted buffer becomes the image's own memory.
    result.image = std::make_shared<const CPUTexture>(w, h, PixelFormat::rgba16f, std::move(bytes));
    return result;
}

}  // namespace vt
