// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Runners/DevelopRuntimeEffect.h"
#include "SkiaRaw/Model/LUTFileLoad.h"
#include "SkiaRaw/Render/DevelopedRenderRequest.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// What a full-resolution develop needs, captured on the main thread so the develop can run
// on a background queue while the user goes on editing.
struct PBDevelopSnapshot {
    TextureRef source;  // the working raster at full size; null until it is decoded for the current settings
    std::string path;   // UTF-8 path of the photograph
    std::shared_ptr<const PBDevelopRuntimeEffect> effect;
    PBAdjustValues values;
    // The LUT, when its file was still being read at capture: `values` have none yet, and the
    // develop must read it before it starts (or fail).
    std::optional<PendingLUT> pendingLUT;
    std::vector<std::uint8_t> profile;  // ICC bytes of the selected output profile
    bool preserveHighlights = true;
    std::optional<std::string> pluginIdentifier;  // only while the film look is on
    std::optional<ValueMap> pluginParams;
    float straighten = 0, cropLeft = 0, cropTop = 0, cropRight = 1, cropBottom = 1;
    PBOFXRenderCallable render;
};

}  // namespace vt
