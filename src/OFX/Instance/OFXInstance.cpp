// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Instance/OFXInstance.h"

#include "OFX/ABI/OfxImageEffect.h"
#include "OFX/Host/OFXAction.h"
#include "OFX/Instance/OFXParameterValues.h"
#include "OFX/Plugins/OFXPluginRecord.h"

#include <vector>

namespace vt {

// Builds effect objects from a plug-in's context descriptor and carries actions and parameter
// changes to them. makeEffect copies the descriptor into a fresh effect; applyDictionary later
// moves its parameter values and reports the changes through send, which answers
// kOfxStatErrBadHandle while no effect is set. changeArguments supplies the argument sets for
// notifyChanged and applyDictionary, which both put InstanceChanged between a Begin and an End.
// setProjectSize and applyDictionary use the effect without testing it, so it must be set before
// they run.
OfxStatus OFXInstance::send(const char* action, OfxPropertySetHandle inArgs) const {
    if (!effect) return kOfxStatErrBadHandle;
    return ofxSendAction(plugin, action, effect->effectHandle(), inArgs);
}

std::unique_ptr<OFXEffect> OFXInstance::makeEffect(const OFXPluginRecord& record, double width, double height) {
    const OFXEffect* descriptor = record.contextDescriptor.get();
    if (!descriptor) return nullptr;
    auto effect = std::make_unique<OFXEffect>();
    // The casts limit the assignment to the property-set base. Parameters and clips are rebuilt
    // one by one below, so the new effect owns its own objects.
    static_cast<OFXPropertySet&>(*effect) = static_cast<const OFXPropertySet&>(*descriptor);
    effect->parameterSet.properties = descriptor->parameterSet.properties;
    for (const auto& described : descriptor->parameterSet.parameters) {
        OFXParameter& parameter = effect->parameterSet.define(described->name, described->type);
        // The properties must be copied before applyDefaults, which reads the default entries from
        // them.
        parameter.properties = described->properties;
        OFXParameterValues::applyDefaults(parameter);
    }
    for (const auto& [name, described] : descriptor->clips) {
        OFXClip& clip = effect->defineClip(name);
        static_cast<OFXPropertySet&>(clip) = static_cast<const OFXPropertySet&>(*described);
        // These settings follow the copy of the described properties, which would otherwise
        // overwrite them.
        clip.setTexts(kOfxImageEffectPropPixelDepth, {kOfxBitDepthFloat});
        clip.setTexts(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
        clip.setTexts(kOfxImageClipPropUnmappedPixelDepth, {kOfxBitDepthFloat});
        clip.setTexts(kOfxImageClipPropUnmappedComponents, {kOfxImageComponentRGBA});
        clip.setTexts(kOfxImageEffectPropPreMultiplication, {kOfxImageOpaque});
        clip.setTexts(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
        // Clips are told apart by name alone: the simple source and the output count as connected,
        // any further clip the plug-in describes does not.
        const bool connected = name == kOfxImageEffectSimpleSourceClipName || name == kOfxImageEffectOutputClipName;
        clip.setIntegers(kOfxImageClipPropConnected, {connected ? 1 : 0});
        clip.setIntegers(kOfxImageClipPropContinuousSamples, {0});
        clip.setReals(kOfxImagePropPixelAspectRatio, {1.0});
        clip.setReals(kOfxImageEffectPropFrameRate, {25.0});
        clip.setReals(kOfxImageEffectPropFrameRange, {0.0, 1.0});
    }
    effect->setTexts(kOfxPropType, {kOfxTypeImageEffectInstance});
    effect->setTexts(kOfxImageEffectPropContext, {record.context});
    effect->setIntegers(kOfxPropIsInteractive, {0});
    effect->setReals(kOfxImageEffectPropProjectSize, {width, height});
    effect->setReals(kOfxImageEffectPropProjectOffset, {0.0, 0.0});
    effect->setReals(kOfxImageEffectPropProjectExtent, {width, height});
    effect->setReals(kOfxImageEffectPropPixelAspectRatio, {1.0});
    effect->setReals(kOfxImageEffectInstancePropEffectDuration, {1.0});
    effect->setIntegers(kOfxImageEffectInstancePropSequentialRender, {0});
    effect->setReals(kOfxImageEffectPropFrameRate, {25.0});
    // Clears an instance data pointer that came along with the descriptor's properties, so the new
    // effect does not start with it.
    effect->setPointer(kOfxPropInstanceData, 0, nullptr);
    return effect;
}

void OFXInstance::setProjectSize(double width, double height) {
    effect->setReals(kOfxImageEffectPropProjectSize, {width, height});
    effect->setReals(kOfxImageEffectPropProjectExtent, {width, height});
}

OFXPropertySet OFXInstance::changeArguments(std::string_view name) {
    OFXPropertySet arguments;
    // Without a name the set carries only reason, time and render scale. applyDictionary uses that
    // form for Begin and End, which cover several parameters at once.
    if (!name.empty()) {
        arguments.setTexts(kOfxPropType, {kOfxTypeParameter});
        arguments.setTexts(kOfxPropName, {name});
    }
    arguments.setTexts(kOfxPropChangeReason, {kOfxChangeUserEdited});
    arguments.setReals(kOfxPropTime, {0.0});
    arguments.setReals(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    return arguments;
}

// End is sent even when InstanceChanged fails, so the plug-in always gets a closed bracket.
OfxStatus OFXInstance::notifyChanged(std::string_view name) const {
    OFXPropertySet arguments = changeArguments(name);
    send(kOfxActionBeginInstanceChanged, arguments.handle());
    const OfxStatus status = send(kOfxActionInstanceChanged, arguments.handle());
    send(kOfxActionEndInstanceChanged, arguments.handle());
    return status;
}

void OFXInstance::applyDictionary(const OFXParameterDictionary* next, const OFXParameterDictionary* previous,
                                  bool force) {
    struct Candidate {
        OFXParameter* parameter;
        const ValueArray* values;  // null: back to the default
    };
    std::vector<Candidate> candidates;
    // Walking the effect's parameters rather than the dictionary ignores names the plug-in does
    // not define and makes the order that of definition.
    for (const auto& parameter : effect->parameterSet.parameters) {
        if (next) {
            const auto it = next->find(parameter->name);
            // An entry that is not an array counts as missing. With "a" null in `next`, "a" goes
            // back to its default if `previous` names it and otherwise keeps its value.
            if (it != next->end() && it->second.isArray()) {
                candidates.push_back({parameter.get(), it->second.asArray()});
                continue;
            }
        }
        if (previous && previous->count(parameter->name)) candidates.push_back({parameter.get(), nullptr});
    }
    if (candidates.empty()) return;

    OFXPropertySet unnamed = changeArguments({});
    // Begin and End go out as soon as there is one candidate, even if no value turns out to
    // differ.
    send(kOfxActionBeginInstanceChanged, unnamed.handle());
    for (const Candidate& candidate : candidates) {
        // Each parameter is set and announced before the next is touched, so during a notification
        // the later candidates still hold their old values.
        const bool changed = candidate.values ? OFXParameterValues::setFromArray(*candidate.parameter, *candidate.values)
                                              : OFXParameterValues::resetToDefault(*candidate.parameter);
        // `force` covers dictionary values only; a reset that changes nothing stays silent.
        if (changed || (force && candidate.values)) {
            OFXPropertySet named = changeArguments(candidate.parameter->name);
            send(kOfxActionInstanceChanged, named.handle());
        }
    }
    send(kOfxActionEndInstanceChanged, unnamed.handle());
}

std::optional<OFXParameterDictionary> ofxRememberedDictionary(const OFXParameterDictionary* dictionary) {
    if (!dictionary || dictionary->empty()) return std::nullopt;
    return *dictionary;
}

}  // namespace vt
