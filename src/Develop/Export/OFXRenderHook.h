// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <functional>
#include <optional>
#include <string>

namespace vt {

// Runs an OpenFX plug-in over a bottom-up RGBA float frame in place; returns an error text on
// failure, nothing on success. The OpenFX host installs it once at start-up (before any
// develop runs); it is read without locking afterwards.
using PBOFXRenderFunction = std::function<std::optional<std::string>(
    const std::string& plugin, float* rgba, int width, int height, const ValueMap& params)>;

void pbSetOFXRenderFunction(PBOFXRenderFunction function);
bool pbHasOFXRenderFunction();

// The installed host's answer; without a host every plug-in is unknown.
std::optional<std::string> pbRenderOFXPlugin(const std::string& plugin, float* rgba, int width,
                                             int height, const ValueMap& params);

}  // namespace vt
