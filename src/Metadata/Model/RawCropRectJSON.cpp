// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Model/RawCropRectJSON.h"

#include "Metadata/Model/JSONNumbers.h"

namespace vt {

std::optional<Value> rawCropRectJSON(const RawCropRect& crop) {
    Value::Map object;
    for (auto [key, edge] : {std::pair{"left", crop.left}, std::pair{"top", crop.top}, std::pair{"right", crop.right},
                             std::pair{"bottom", crop.bottom}}) {
        auto number = jsonNumber(edge);
        // A single NaN or infinite edge discards the whole object, so a partial rectangle is not
        // returned.
        if (!number) return std::nullopt;
        object.emplace(key, std::move(*number));
    }
    return std::optional<Value>(std::in_place, std::move(object));
}

// Checks presence and type only: a rectangle with right less than left, or edges outside 0 to 1,
// is returned as it stands.
std::optional<RawCropRect> rawCropRectFromJSON(const Value& json) {
    if (!json.isMap()) return std::nullopt;
    // A missing key and a value that is not a usable number give the same empty result.
    const auto edge = [&](const char* key) -> std::optional<float> {
        const Value* member = json.find(key);
        return member ? floatFromJSON(*member) : std::nullopt;
    };
    auto left = edge("left");
    auto top = edge("top");
    auto right = edge("right");
    auto bottom = edge("bottom");
    if (!left || !top || !right || !bottom) return std::nullopt;
    return RawCropRect{*left, *top, *right, *bottom};
}

}  // namespace vt
