// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Textures/ColorWheelValues.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// One position of the list: its value when present and finite, else the default; then clamped.
float wheelValue(const float* values, int count, int index, float fallback, float lo, float hi) {
    float v = fallback;
    // The index test comes first, so a short list is not read past its end. NaN has to be caught
    // here, because the clamp would let it through.
    if (index < count && std::isfinite(values[index])) v = values[index];
    return std::clamp(v, lo, hi);
}

}  // namespace

void pbColorWheelsFromValues(const float* values, int count, PBColorWheels& wheels) {
    // Reset first, so that the early return leaves defaults and not the caller's old values.
    wheels = PBColorWheels{};
    if (!values || count <= 0) return;
    // Each field takes four places in a row: for w = 2, x is at 2, y at 6, luma at 10 and sat at
    // 14.
    for (int w = 0; w < 4; ++w) {
        wheels.x[w] = wheelValue(values, count, w, 0.0f, -1.0f, 1.0f);
        wheels.y[w] = wheelValue(values, count, 4 + w, 0.0f, -1.0f, 1.0f);
        wheels.luma[w] = wheelValue(values, count, 8 + w, 0.0f, -2.0f, 2.0f);
        wheels.sat[w] = wheelValue(values, count, 12 + w, 1.0f, 0.0f, 4.0f);
    }
    const PBColorWheels defaults;
    for (int r = 0; r < 3; ++r)
        wheels.range[r] = wheelValue(values, count, 16 + r, defaults.range[r], 0.05f, 0.45f);
}

void pbCopyColorWheels(const PBColorWheels& wheels, float* destination) {
    if (!destination) return;
    float* out = destination;
    // Each copy returns the place after its last value, so the order of these calls is the list
    // order and must match the indices read in pbColorWheelsFromValues.
    out = std::copy(wheels.x.begin(), wheels.x.end(), out);
    out = std::copy(wheels.y.begin(), wheels.y.end(), out);
    out = std::copy(wheels.luma.begin(), wheels.luma.end(), out);
    out = std::copy(wheels.sat.begin(), wheels.sat.end(), out);
    std::copy(wheels.range.begin(), wheels.range.end(), out);
}

}  // namespace vt
