// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Host/OFXParameterDescription.h"

#include "OFX/ABI/OfxParam.h"
#include "OFX/Instance/OFXParameterValues.h"

#include <map>
#include <string>

namespace vt {

namespace {

// Turns the parameters of an effect into maps of plain values for callers outside the host.
// describe first indexes the group parameters by name, then walks all parameters in order and lets
// the helpers above it fill in label, default, limits and current value. Defaults and limits are
// read from the property set, where a plug-in may have used integers or reals, while current
// values come from the typed arrays of the parameter itself.
constexpr int kMaxGroupDepth = 16;

// Falls back to the parameter's name when the plug-in set no label; group labels go through here
// too.
std::string labelOf(const OFXParameter& parameter) {
    const std::string& label = parameter.properties.text(kOfxPropLabel);
    return label.empty() ? parameter.name : label;
}

// Accepts an index set as an integer or, failing that, as a real, which is rounded. Without
// either, the first option (index 0) is the default.
std::int64_t defaultChoiceIndex(const OFXPropertySet& props) {
    if (!props.integers(kOfxParamPropDefault).empty()) return props.integer(kOfxParamPropDefault);
    if (!props.reals(kOfxParamPropDefault).empty()) return ofxRoundedInteger(props.real(kOfxParamPropDefault));
    return 0;
}

// A choice yields the text for its default index, not the index itself. Other kinds yield one
// entry per component, even when the plug-in set fewer defaults than that.
ValueArray defaultOf(const OFXParameter& parameter) {
    const OFXPropertySet& props = parameter.properties;
    if (parameter.type == kOfxParamTypeChoice)
        return {Value(OFXParameterValues::choiceText(props, defaultChoiceIndex(props)))};
    ValueArray values;
    const auto& reals = props.reals(kOfxParamPropDefault);
    const auto& integers = props.integers(kOfxParamPropDefault);
    const auto& texts = props.texts(kOfxParamPropDefault);
    for (int i = 0; i < parameter.kind.components; ++i) {
        const auto at = static_cast<std::size_t>(i);
        switch (parameter.kind.kind) {
        case OFXValueKind::text:
            values.emplace_back(at < texts.size() ? texts[at] : std::string());
            break;
        case OFXValueKind::integer:
            // The fallback is decided per component: the integer at this position, else the
            // rounded real, else 0.
            values.emplace_back(at < integers.size() ? integers[at]
                                : at < reals.size() ? ofxRoundedInteger(reals[at])
                                                    : 0);
            break;
        case OFXValueKind::real:
            // With three components, reals {0.5} and no integers, the result is 0.5, 0, 0.
            values.emplace_back(at < reals.size() ? reals[at] : at < integers.size() ? double(integers[at]) : 0.0);
            break;
        case OFXValueKind::none:
            break;
        }
    }
    return values;
}

// Mirrors defaultOf but reads the live arrays, with no crossing between integers and reals; a
// position without a stored value gives an empty text or zero.
ValueArray currentValueOf(const OFXParameter& parameter) {
    if (parameter.type == kOfxParamTypeChoice) {
        const std::string text = OFXParameterValues::choiceText(
            parameter.properties, parameter.integers.empty() ? 0 : parameter.integers.front());
        // An index without text gives an empty array, which makes describe leave out "value".
        if (text.empty()) return {};
        return {Value(text)};
    }
    ValueArray values;
    for (int i = 0; i < parameter.kind.components; ++i) {
        const auto at = static_cast<std::size_t>(i);
        switch (parameter.kind.kind) {
        case OFXValueKind::text:
            values.emplace_back(at < parameter.texts.size() ? parameter.texts[at] : std::string());
            break;
        case OFXValueKind::integer:
            values.emplace_back(at < parameter.integers.size() ? parameter.integers[at] : 0);
            break;
        case OFXValueKind::real:
            values.emplace_back(at < parameter.reals.size() ? parameter.reals[at] : 0.0);
            break;
        case OFXValueKind::none:
            break;
        }
    }
    return values;
}

// The display limit first, then the plain one; reals when the plug-in set reals.
const Value* limitOf(const OFXPropertySet& props, const char* display, const char* plain, Value& out) {
    for (const char* name : {display, plain}) {
        // What counts is whether the property is set, not its value: a display limit of 0 still
        // wins over the plain limit.
        if (!props.reals(name).empty()) {
            ValueArray numbers(props.reals(name).begin(), props.reals(name).end());
            out = Value(std::move(numbers));
            return &out;
        }
        if (!props.integers(name).empty()) {
            ValueArray numbers;
            for (std::int32_t n : props.integers(name)) numbers.emplace_back(n);
            out = Value(std::move(numbers));
            return &out;
        }
    }
    // A null result tells describe to leave the key out, so callers can tell "no limit" from a
    // limit of 0.
    return nullptr;
}

ValueArray textsOf(const OFXPropertySet::Texts& texts) {
    ValueArray values;
    for (const std::string& text : texts) values.emplace_back(text);
    return values;
}

}  // namespace

ValueArray OFXParameterDescription::describe(const OFXEffect& effect, bool withValues) {
    const auto& parameters = effect.parameterSet.parameters;
    // The pointers refer into the effect's own parameter set and are used only during this call.
    // If two groups share a name, the first one defined is kept.
    std::map<std::string, const OFXParameter*, std::less<>> groups;
    for (const auto& parameter : parameters)
        if (parameter->type == kOfxParamTypeGroup) groups.emplace(parameter->name, parameter.get());

    ValueArray descriptions;
    descriptions.reserve(parameters.size());
    for (const auto& parameterPointer : parameters) {
        const OFXParameter& parameter = *parameterPointer;
        const OFXPropertySet& props = parameter.properties;
        ValueMap description;
        description["name"] = parameter.name;
        description["type"] = parameter.type;
        description["label"] = labelOf(parameter);
        description["hint"] = props.text(kOfxParamPropHint);

        ValueArray groupLabels;
        std::string parent = props.text(kOfxParamPropParent);
        // Walks from the innermost group outwards and inserts each label at the front, so a
        // parameter in B, itself inside A, gets {A, B}. An unknown parent ends the walk with the
        // labels found so far, and the depth cap ends it when groups name each other as parents.
        for (int depth = 0; depth < kMaxGroupDepth && !parent.empty(); ++depth) {
            const auto it = groups.find(parent);
            if (it == groups.end()) break;
            groupLabels.insert(groupLabels.begin(), Value(labelOf(*it->second)));
            parent = it->second->properties.text(kOfxParamPropParent);
        }
        description["groups"] = std::move(groupLabels);
        // A missing property means not secret.
        description["secret"] = !props.integers(kOfxParamPropSecret).empty() && props.integer(kOfxParamPropSecret) != 0;
        // Here the missing case goes the other way: a parameter is enabled unless the plug-in set
        // 0.
        description["enabled"] = props.integers(kOfxParamPropEnabled).empty() || props.integer(kOfxParamPropEnabled) != 0;
        description["default"] = defaultOf(parameter);

        Value limit;
        // The assignment copies the limit, so the same variable can serve for the maximum.
        if (limitOf(props, kOfxParamPropDisplayMin, kOfxParamPropMin, limit)) description["min"] = limit;
        if (limitOf(props, kOfxParamPropDisplayMax, kOfxParamPropMax, limit)) description["max"] = limit;

        if (parameter.type == kOfxParamTypeChoice || parameter.type == kOfxParamTypeStrChoice) {
            ValueArray options = textsOf(props.texts(kOfxParamPropChoiceOption));
            const auto& enums = props.texts(kOfxParamPropChoiceEnum);
            // Must come before the options are moved away, because a plug-in without separate enum
            // texts gets the option texts in both keys.
            description["enums"] = enums.empty() ? options : textsOf(enums);
            description["options"] = std::move(options);
        }
        if (withValues) {
            ValueArray value = currentValueOf(parameter);
            // Kinds that carry no value, and choices whose index has no text, get no "value" key.
            if (!value.empty()) description["value"] = std::move(value);
        }
        descriptions.emplace_back(std::move(description));
    }
    return descriptions;
}

}  // namespace vt
