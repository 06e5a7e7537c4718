// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Measurements/DevelopMeasurements.h"
#include "Develop/Runners/DevelopGPUState.h"
#include "Develop/Runners/DevelopRunner.h"
#include "Develop/Runners/DevelopRuntimeEffect.h"
#include "Utils/Logging/Log.h"

#include <new>

namespace vt {

DevelopGPUState::DevelopGPUState()
    : queue_(platform::DispatchQueue::serial("plumbrook.develop.gpu", platform::QoS::userInitiated)) {}

DevelopGPUState& DevelopGPUState::shared() {
    static DevelopGPUState* state = new DevelopGPUState();  // lives until the process ends
    return *state;
}

namespace {

// Makes the GPU context on first use, on the GPU queue. There is no GPU device in this
// build, so the one attempt fails and says so once.
bool ensureContext(DevelopGPUState& state) {
    if (state.hasContext) return true;
    if (state.contextAttempted.load()) return false;
    state.contextAttempted.store(true);
    VT_LOG("[PBDevelopGPU] no GPU device in this build — develop stays on the CPU");
    return false;
}

}  // namespace

bool pbDevelopToHalfPixelsGPU(const TextureRef& image, const PBAdjustValues& values,
                              bool preserveHighlights, PBDevelopBuffer& buffer, int& width,
                              int& height) {
    buffer.clear();
    width = 0;
    height = 0;
    if (!image) return false;
    const int w = image->width();
    const int h = image->height();
    if (w <= 0 || h <= 0) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    if (pixels >= (std::uint64_t{1} << 61)) return false;

    DevelopGPUState& state = DevelopGPUState::shared();
    // Once the context has failed no GPU develop can succeed: skip the measurements, the
    // buffer and the shader that would only be thrown away.
    if (state.contextAttempted.load() && !state.hasContext) {
        buffer.shrink_to_fit();
        return false;
    }

    const PBAdjustValues prepared = pbPrepareDevelopValues(image, values, preserveHighlights);
    try {
        buffer.resize(static_cast<std::size_t>(pixels) * 4);
    } catch (const std::bad_alloc&) {
        buffer.clear();
        buffer.shrink_to_fit();
        return false;
    }
    const auto shader = pbMakeDevelopShader(image, prepared, preserveHighlights, w, h);
    bool ok = false;
    if (shader) {
        state.queue()->sync([&] {
            if (!ensureContext(state)) return;
            // A context would render the shader into a budgeted top-left surface here and
            // read it back into the buffer; no build without a GPU device gets this far.
        });
    }
    if (!ok) {
        buffer.clear();
        buffer.shrink_to_fit();
        return false;
    }
    width = w;
    height = h;
    return true;
}

}  // namespace vt
