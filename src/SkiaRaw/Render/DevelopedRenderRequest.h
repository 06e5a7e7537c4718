// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// Runs a film-engine plug-in over bottom-up float RGBA in place: (identifier, pixels, width,
// height, parameters) → an error text, or nothing on success. May be called on any queue.
using PBOFXRenderCallable = std::function<std::optional<std::string>(const std::string&, float*, int, int,
                                                                     const ValueMap&)>;

// Output modes of a full-resolution develop; the same numbers are the save modes.
enum class PBDevelopedOutputMode : int {
    asDeveloped = 0,    // display-referred values clamped to 0..1
    profileToSRGB = 1,  // values taken to be in the output profile, converted to sRGB
    hdrPQ = 2,          // linear, rolled off, BT.2020 primaries, PQ-encoded
};

// Everything one full-resolution develop reads; it holds references, so it can run on any
// thread while the view goes on editing.
struct PBDevelopedRenderRequest {
    TextureRef source;
    PBAdjustValues values;
    bool preserveHighlights = true;
    std::vector<std::uint8_t> profile;  // ICC bytes of the output profile; empty for none
    PBDevelopedOutputMode mode = PBDevelopedOutputMode::asDeveloped;
    std::string plugin;                 // empty: no film-engine pass
    ValueMap pluginParams;
    PBOFXRenderCallable render;         // none: the process's film-engine host
};

}  // namespace vt
