// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Panel/OFXDescriptionFields.h"

#include <algorithm>
#include <cmath>

namespace vt {
namespace ofxDescription {

// Reads single fields out of a parameter description and derives slider ranges from it. The
// lookups check both presence and kind, so a missing or ill-typed field leads to a fallback
// instead of a failure. OFXSliderRange::of asks rangeBound for both limits and puts a range around
// the value in their place when they do not form one. The strings that name and type point to come
// from the description's own values, so the pointers should not be kept longer than the
// description.
const std::string* name(const Value& description) {
    const Value* v = description.find("name");
    return v ? v->asString() : nullptr;
}

const std::string* type(const Value& description) {
    const Value* v = description.find("type");
    return v ? v->asString() : nullptr;
}

std::string label(const Value& description) {
    if (const Value* v = description.find("label"); v && v->isString()) return *v->asString();
    const std::string* n = name(description);
    return n ? *n : std::string();
}

std::string hint(const Value& description) {
    const Value* v = description.find("hint");
    return v && v->isString() ? *v->asString() : std::string();
}

bool enabled(const Value& description) {
    const Value* v = description.find("enabled");
    return v && v->isBool() ? *v->asBool() : true;
}

bool secret(const Value& description) {
    const Value* v = description.find("secret");
    return v && v->isBool() ? *v->asBool() : false;
}

std::optional<std::vector<std::string>> texts(const Value& description, const std::string& key) {
    const Value* v = description.find(key);
    const ValueArray* list = v ? v->asArray() : nullptr;
    if (!list) return std::nullopt;
    std::vector<std::string> result;
    result.reserve(list->size());
    for (const Value& element : *list) {
        const std::string* text = element.asString();
        // One element that is not a text rejects the whole list; skipping it would shift the
        // positions of those after it.
        if (!text) return std::nullopt;
        result.push_back(*text);
    }
    return result;
}

std::vector<std::string> options(const Value& description) {
    return texts(description, "options").value_or(std::vector<std::string>{});
}

// A prefix test, so the types with a "2D" or "3D" ending count as integer too.
bool isIntegerType(const std::string& type) { return type.rfind("OfxParamTypeInteger", 0) == 0; }

bool isStringType(const std::string& type) {
    return type == "OfxParamTypeString" || type == "OfxParamTypeCustom" || type == "OfxParamTypeStrChoice" ||
           type == "OfxParamTypeChoice";
}

int componentCount(const std::string& type) {
    auto endsWith = [&](const char* tail) {
        const std::string t(tail);
        return type.size() >= t.size() && type.compare(type.size() - t.size(), t.size(), t) == 0;
    };
    if (endsWith("3D")) return 3;
    if (endsWith("2D")) return 2;
    return 1;
}

}  // namespace ofxDescription

std::optional<double> rangeBound(const std::string& key, const Value& description, int component) {
    const Value* v = description.find(key);
    const ValueArray* list = v ? v->asArray() : nullptr;
    if (!list) return std::nullopt;
    for (const Value& element : *list) {
        // Every element is checked, not just the chosen one, so a single non-number makes the
        // bound absent for all components.
        if (!element.isNumber()) return std::nullopt;
    }
    if (list->empty()) return 0.0;
    // For the list 0, 10 component 1 gives 10, while component 2 or -1 falls back to element 0.
    const std::size_t at = component >= 0 && std::size_t(component) < list->size() ? std::size_t(component) : 0;
    const double bound = *(*list)[at].asDouble();
    if (!std::isfinite(bound)) return std::nullopt;
    return bound;
}

OFXSliderRange OFXSliderRange::of(const Value& description, int component, double value, bool integer) {
    OFXSliderRange range;
    range.lo = rangeBound("min", description, component).value_or(0.0);
    range.hi = rangeBound("max", description, component).value_or(0.0);
    // Two absent bounds are both 0 here and fail this test, as do equal or reversed ones. A lone
    // "min" of 5 meets a "max" of 0 and is replaced as well.
    if (!(range.lo < range.hi)) {
        const double big = integer ? 1000.0 : 1.0;
        // For reals, 3 gives 0 to 6, 0.2 gives 0 to 1 and -3 gives -6 to 6. For integers the
        // larger minimum applies, so -3 gives -1000 to 1000.
        if (value >= 0) {
            range.lo = 0;
            range.hi = std::max(2 * value, big);
        } else {
            range.lo = std::min(-big, 2 * value);
            range.hi = -range.lo;
        }
    }
    range.lo = std::max(range.lo, -1000000.0);
    range.hi = std::min(range.hi, 1000000.0);
    // Both ends get a mark: 0 to 100 has 101, while 0 to 101 is too wide and stays continuous.
    if (integer && range.hi - range.lo <= 100) range.tickMarks = int(range.hi - range.lo) + 1;
    return range;
}

}  // namespace vt
