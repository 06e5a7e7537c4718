// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Effect/OFXEffect.h"

#include "OFX/ABI/OfxCore.h"

namespace vt {

// Looks up and adds the parameters and clips of an effect object. Parameters sit in a vector
// searched front to back, so define accepts a name twice and find keeps returning the earlier one,
// while a clip name occurs once in its map.
OFXParameter* OFXParameterSet::find(std::string_view name) const {
    for (const auto& parameter : parameters)
        if (parameter->name == name) return parameter.get();
    return nullptr;
}

OFXParameter& OFXParameterSet::define(std::string name, std::string type) {
    parameters.push_back(std::make_unique<OFXParameter>(std::move(name), std::move(type)));
    return *parameters.back();
}

OFXClip& OFXEffect::defineClip(std::string_view name) {
    auto clip = std::make_unique<OFXClip>();
    clip->setText(kOfxPropName, 0, name);
    // Taken before the pointer is moved into the map; the clip itself stays where it is on the
    // heap, so the reference remains valid.
    OFXClip& made = *clip;
    const auto it = clips.find(name);
    if (it != clips.end())
        it->second = std::move(clip);
    else
        clips.emplace(std::string(name), std::move(clip));
    return made;
}

OFXClip* OFXEffect::clip(std::string_view name) const {
    const auto it = clips.find(name);
    return it == clips.end() ? nullptr : it->second.get();
}

}  // namespace vt
