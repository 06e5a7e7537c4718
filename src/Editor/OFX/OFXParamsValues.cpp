// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/OFX/OFXParamsValues.h"

namespace vt {

// Converts parameter values in both directions, keeping names and the order of the values. No
// parameters become an empty map, and an empty map becomes nothing again, so a set that is present
// but empty does not survive the round trip as such.
ValueMap ofxParamsValueMap(const std::optional<OFXParams>& params) {
    ValueMap values;
    if (!params) return values;
    for (const auto& [name, list] : *params) {
        ValueArray array;
        for (const OFXParamValue& value : list) {
            if (const double* number = std::get_if<double>(&value)) array.emplace_back(*number);
            else array.emplace_back(std::get<std::string>(value));
        }
        values.emplace(name, Value(std::move(array)));
    }
    return values;
}

std::optional<OFXParams> ofxParamsFromValueMap(const ValueMap& values) {
    OFXParams params;
    for (const auto& [name, value] : values) {
        const ValueArray* array = value.asArray();
        if (!array) continue;
        std::vector<OFXParamValue> list;
        for (const Value& element : *array) {
            // Numbers are tried first and stored as double; an element that is neither number nor
            // text is skipped.
            if (const std::optional<double> number = element.isNumber() ? element.asDouble() : std::nullopt)
                list.emplace_back(*number);
            else if (const std::string* text = element.asString())
                list.emplace_back(*text);
        }
        // The name is kept even when its list is empty, so such a map still counts as a parameter
        // set.
        params.emplace(name, std::move(list));
    }
    if (params.empty()) return std::nullopt;
    return params;
}

}  // namespace vt
