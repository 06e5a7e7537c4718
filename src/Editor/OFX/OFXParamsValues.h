// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/OFXParams.h"
#include "Platform/Foundation/Value.h"

#include <optional>

namespace vt {

// Plug-in parameter values between the edit view's form (name → numbers and texts) and the
// parameter panel's (name → array of Values). Values of other kinds are left out; an empty
// set is nothing on the view's side.
ValueMap ofxParamsValueMap(const std::optional<OFXParams>& params);
std::optional<OFXParams> ofxParamsFromValueMap(const ValueMap& values);

}  // namespace vt
