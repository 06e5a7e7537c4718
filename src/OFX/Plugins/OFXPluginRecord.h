// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxCore.h"
#include "OFX/Effect/OFXEffect.h"

#include <memory>
#include <string>

namespace vt {

// One usable image-effect plug-in found by a scan.
struct OFXPluginRecord {
    std::string identifier;  // "?" when the plug-in gives none
    std::string label;       // the label it gave while described, else the identifier
    std::string context;     // kOfxImageEffectContextFilter or kOfxImageEffectContextGeneral
    OfxPlugin* plugin = nullptr;  // the plug-in's own record; its mainEntry receives the actions
    bool usesMetal = false;  // it said "true" or "needed" for Metal rendering
    std::unique_ptr<OFXEffect> contextDescriptor;  // filled by DescribeInContext
};

}  // namespace vt
