// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxCore.h"
#include "OFX/Effect/OFXEffect.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

struct OFXPluginRecord;

// A parameter dictionary as it crosses the host interface: parameter name → value array.
using OFXParameterDictionary = ValueMap;

// One plug-in instance kept by the host (live, warm or temporary). Every action the host
// sends to it uses the effect object as handle.
struct OFXInstance {
    std::string identifier;
    OfxPlugin* plugin = nullptr;
    std::unique_ptr<OFXEffect> effect;
    // The last dictionary applied by a create or a render; none when that one was absent
    // or empty.
    std::optional<OFXParameterDictionary> lastApplied;

    OfxStatus send(const char* action, OfxPropertySetHandle inArgs = nullptr) const;

    // A new effect object from the plug-in's context descriptor for a project of w × h, its
    // parameters at their defaults. Null when the plug-in has no context descriptor.
    static std::unique_ptr<OFXEffect> makeEffect(const OFXPluginRecord& record, double width, double height);

    // Sets the project size and extent (the offset stays 0, 0).
    void setProjectSize(double width, double height);

    // The InstanceChanged arguments for a parameter name; empty name gives the unnamed set.
    static OFXPropertySet changeArguments(std::string_view name);

    // Sends Begin, InstanceChanged and End with the set named after `name`; the status of
    // InstanceChanged.
    OfxStatus notifyChanged(std::string_view name) const;

    // Brings the parameters to the dictionary `next`: a parameter named there is set from its
    // array, one named only in `previous` goes back to its default. One InstanceChanged per
    // parameter that changed (with `force`, per parameter set), bracketed by Begin and End;
    // nothing is sent when no parameter is concerned. Statuses are not looked at.
    void applyDictionary(const OFXParameterDictionary* next, const OFXParameterDictionary* previous, bool force);
};

// A copy of the dictionary to remember, none when it is absent or empty.
std::optional<OFXParameterDictionary> ofxRememberedDictionary(const OFXParameterDictionary* dictionary);

}  // namespace vt
