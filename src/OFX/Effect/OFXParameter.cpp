// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Effect/OFXParameter.h"

#include "OFX/ABI/OfxCore.h"

#include <cmath>
#include <limits>
#include <utility>

namespace vt {

// Converts reals to 32-bit integers and sets up a parameter with its value lists. Construction
// leaves the lists empty, so growValues has to run before an entry is used by index.
std::int32_t ofxRoundedInteger(double value) {
    // NaN would fail both range comparisons below and reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

// kind reads the member type, which is declared earlier and therefore already filled; type_ has
// been moved from by then.
OFXParameter::OFXParameter(std::string name_, std::string type_)
    : name(std::move(name_)), type(std::move(type_)), kind(OFXParameterKind::of(type)) {
    properties.setText(kOfxParamPropType, 0, type);
    properties.setText(kOfxPropName, 0, name);
}

void OFXParameter::growValues(std::size_t count) {
    if (reals.size() < count) reals.resize(count, 0.0);
    if (integers.size() < count) integers.resize(count, 0);
    if (texts.size() < count) texts.resize(count);
}

}  // namespace vt
