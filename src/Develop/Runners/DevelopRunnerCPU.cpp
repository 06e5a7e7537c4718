// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/DevelopKernelRunner.h"
#include "Develop/Measurements/DevelopMeasurements.h"
#include "Develop/Runners/DevelopRunner.h"
#include "Develop/Runners/DevelopRuntimeEffect.h"

#include <new>

namespace vt {

namespace {

void clearOutputs(PBDevelopBuffer& buffer, int& width, int& height) {
    buffer.clear();
    buffer.shrink_to_fit();
    width = 0;
    height = 0;
}

}  // namespace

bool pbDevelopRasterCPU(const TextureRef& image, const PBAdjustValues& values,
                        bool preserveHighlights, PBDevelopBuffer& buffer, int& width, int& height) {
    clearOutputs(buffer, width, height);
    if (!image) return false;
    const int w = image->width();
    const int h = image->height();
    if (w <= 0 || h <= 0) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    if (pixels >= (std::uint64_t{1} << 61)) return false;
    try {
        buffer.resize(static_cast<std::size_t>(pixels) * 4);
    } catch (const std::bad_alloc&) {
        clearOutputs(buffer, width, height);
        return false;
    }
    const auto shader = pbMakeDevelopShader(image, values, preserveHighlights, w, h);
    const DevelopTarget target{buffer.data(), w, h, static_cast<std::size_t>(w) * 8};
    if (!shader || !runDevelopKernel(*shader, target)) {
        clearOutputs(buffer, width, height);
        return false;
    }
    width = w;
    height = h;
    return true;
}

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
