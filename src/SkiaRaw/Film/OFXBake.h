// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"
#include "Platform/Foundation/Value.h"
#include "SkiaRaw/Render/DevelopedRenderRequest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vt {

class OFXScaledSourceCache;

// What one film-engine bake of the preview is made from, captured on the main thread.
struct OFXBakeJob {
    std::string identifier;
    std::optional<ValueMap> params;
    std::string signature;
    PBOFXRenderCallable render;
    TextureRef source;  // the working raster at full size
    PBAdjustValues values;
    bool preserveHighlights = true;
    std::uint64_t generation = 0;
    float edge = 0;
};

// What a bake gives back to the main thread.
struct OFXBakeResult {
    TextureRef image;  // RGBA half floats, opaque, top row first; null when nothing was made
    bool renderFailed = false;
};

// The bake itself, on the film-engine queue: the source reduced to the job's edge (through
// the cache), developed (GPU first, else CPU), handed to the plug-in as bottom-up float RGBA,
// and the rendered frame turned back into an image. `bakeCounter` counts plug-in renders for
// the log line; `log` receives the timing line and a render's error.
OFXBakeResult pbRunOFXBake(const OFXBakeJob& job, OFXScaledSourceCache& cache, std::atomic<std::uint32_t>& bakeCounter,
                           const std::function<void(const std::string&)>& log);

}  // namespace vt
