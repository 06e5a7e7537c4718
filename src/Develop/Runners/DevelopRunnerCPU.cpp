// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/DevelopKernel.h"
#include "Develop/Core/DevelopKernelRunner.h"
#include "Develop/Measurements/DevelopMeasurements.h"
#include "Develop/Runners/DevelopRunner.h"
#include "Develop/Runners/DevelopRuntimeEffect.h"

#include <algorithm>
#include <new>

namespace vt {

namespace {

// Runs the develop kernel on the CPU, into a caller's buffer or over the image's own pixels. The
// two entry points that measure complete their values with pbPrepareDevelopValues, whose
// measurements develop proxies through pbDevelopRasterCPU; that function must therefore never
// prepare values itself, or the calls would go round in circles. Buffer develops meet in
// developIntoBuffer, which reports a size only after the kernel has succeeded.
void clearOutputs(PBDevelopBuffer& buffer, int& width, int& height) {
    buffer.clear();
    // clear() alone keeps the capacity; this asks for the memory to be given back.
    buffer.shrink_to_fit();
    width = 0;
    height = 0;
}

// The develop of `image` by `shader` into `buffer`, which keeps its memory when handed in again.
bool developIntoBuffer(const TextureRef& image, const DevelopShader* shader, PBDevelopBuffer& buffer, int& width,
                       int& height) {
    width = 0;
    height = 0;
    // A missing image counts as size 0 and takes the failure path below.
    const int w = image ? image->width() : 0;
    const int h = image ? image->height() : 0;
    // Widened before multiplying, since the product of two ints can overflow; a negative side
    // counts as 0.
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(w, 0)) * static_cast<std::uint64_t>(std::max(h, 0));
    // At 8 bytes a pixel, 2^61 pixels would need 2^64 bytes, which no longer fits a 64-bit size.
    if (pixels == 0 || pixels >= (std::uint64_t{1} << 61)) {
        clearOutputs(buffer, width, height);
        return false;
    }
    const std::size_t samples = static_cast<std::size_t>(pixels) * 4;
    // A buffer handed in again keeps its memory (no fresh pages to fault in) unless it
    // is far larger than this develop needs.
    if (buffer.capacity() / 2 > samples) clearOutputs(buffer, width, height);
    try {
        buffer.resize(samples);
    } catch (const std::bad_alloc&) {
        clearOutputs(buffer, width, height);
        return false;
    }
    // The row stride is in bytes: four half floats of 2 bytes make 8 per pixel.
    const DevelopTarget target{buffer.data(), w, h, static_cast<std::size_t>(w) * 8};
    // A null shader is accepted from the callers and ends here as an ordinary failure.
    if (!shader || !runDevelopKernel(*shader, target)) {
        clearOutputs(buffer, width, height);
        return false;
    }
    width = w;
    height = h;
    return true;
}

}  // namespace

bool pbDevelopRasterCPU(const TextureRef& image, const PBAdjustValues& values,
                        bool preserveHighlights, PBDevelopBuffer& buffer, int& width, int& height) {
    const auto shader = image ? pbMakeDevelopShader(image, values, preserveHighlights, image->width(), image->height())
                              : nullptr;
    return developIntoBuffer(image, shader.get(), buffer, width, height);
}

// Chooses the target after the shader is made, because only the finished shader can tell whether
// the kernel reads its source in place. When the image is the target, `buffer` is left untouched.
std::optional<DevelopedInto> pbDevelopOverImageCPU(const std::shared_ptr<CPUTexture>& image,
                                                   const PBAdjustValues& values, bool preserveHighlights,
                                                   PBDevelopBuffer& buffer) {
    if (!image) return std::nullopt;
    const int w = image->width(), h = image->height();
    // The measurements read the image, so they have to finish before the kernel starts to
    // overwrite it.
    const PBAdjustValues prepared = pbPrepareDevelopValues(image, values, preserveHighlights);
    const auto shader = pbMakeDevelopShader(image, prepared, preserveHighlights, w, h);
    // Besides reading only its own pixel, the develop needs a source in the output's format, so
    // that each result fits exactly where its source pixel was.
    if (shader && image->format() == PixelFormat::rgba16f && developKernelReadsSourceInPlace(*shader)) {
        const DevelopTarget target{image->pixels<std::uint16_t>(), w, h, static_cast<std::size_t>(w) * 8};
        if (runDevelopKernel(*shader, target)) return DevelopedInto::image;
        // No second try into the buffer: the image was the target, so its pixels can no longer be
        // relied on as the source.
        return std::nullopt;
    }
    int width = 0, height = 0;
    if (!developIntoBuffer(image, shader.get(), buffer, width, height)) return std::nullopt;
    return DevelopedInto::buffer;
}

// Prepares the values once at full size, then leaves sizing, allocation and cleanup to the raster
// develop.
bool pbDevelopToHalfPixelsCPU(const TextureRef& image, const PBAdjustValues& values,
                              bool preserveHighlights, PBDevelopBuffer& buffer, int& width,
                              int& height) {
    if (!image) {
        clearOutputs(buffer, width, height);
        return false;
    }
    const PBAdjustValues prepared = pbPrepareDevelopValues(image, values, preserveHighlights);
    return pbDevelopRasterCPU(image, prepared, preserveHighlights, buffer, width, height);
}

}  // namespace vt
