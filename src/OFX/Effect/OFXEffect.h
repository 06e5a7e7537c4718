// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxImageEffect.h"
#include "OFX/Effect/OFXClip.h"
#include "OFX/Effect/OFXParameter.h"
#include "OFX/Property/OFXPropertySet.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// The parameters of an effect object in definition order, with the parameter-set property
// set. Its address is the parameter-set handle.
struct OFXParameterSet {
    std::vector<std::unique_ptr<OFXParameter>> parameters;
    OFXPropertySet properties;

    // The first parameter with exactly this name (definition order), or null.
    OFXParameter* find(std::string_view name) const;
    OFXParameter& define(std::string name, std::string type);

    OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
    static OFXParameterSet* fromHandle(OfxParamSetHandle handle) {
        return reinterpret_cast<OFXParameterSet*>(handle);
    }
};

// An image-effect descriptor or instance: both are the same kind of object. The effect is
// its own property set, so the effect handle doubles as the handle of its property set.
class OFXEffect : public OFXPropertySet {
public:
    OFXParameterSet parameterSet;
    std::map<std::string, std::unique_ptr<OFXClip>, std::less<>> clips;  // ordered by name

    // A new clip holding its name; one of the same name is replaced (and destroyed).
    OFXClip& defineClip(std::string_view name);
    OFXClip* clip(std::string_view name) const;

    OfxImageEffectHandle effectHandle() {
        return reinterpret_cast<OfxImageEffectHandle>(static_cast<OFXPropertySet*>(this));
    }
    static OFXEffect* fromHandle(OfxImageEffectHandle handle) {
        return static_cast<OFXEffect*>(reinterpret_cast<OFXPropertySet*>(handle));
    }
};

}  // namespace vt
