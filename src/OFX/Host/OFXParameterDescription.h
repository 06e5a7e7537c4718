// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/Effect/OFXEffect.h"
#include "Platform/Foundation/Value.h"

namespace vt {

// The parameter descriptions of an effect object, one map per parameter in definition
// order ("name", "type", "label", "hint", "groups", "secret", "enabled", "default", and
// where they apply "min", "max", "options", "enums", "value"). "value" is given only for a
// live instance, whose properties the plug-in may have changed at run time.
struct OFXParameterDescription {
    static ValueArray describe(const OFXEffect& effect, bool withValues);
};

}  // namespace vt
