// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Export/PQEncoding.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Turns linear light into PQ codes in a fixed order: roll-off on each Rec.709 channel, change to
// Rec.2020 primaries, scaling to the 10,000-nit range, the PQ curve, rounding to 16 bits.
constexpr double kKnee = 850.0 / 203.0;
constexpr double kShoulder = 150.0 / 203.0;
constexpr double kWhiteNits = 203.0;

// BT.2087: Rec.709 to Rec.2020 primaries, both linear.
constexpr double kToRec2020[3][3] = {{0.6274039, 0.3292830, 0.0433131},
                                     {0.0690973, 0.9195404, 0.0113623},
                                     {0.0163914, 0.0880133, 0.8955953}};

double rollOff(double v) {
    v = std::max(v, 0.0);  // also turns NaN into 0
    if (v <= kKnee) return v;
    // The slope is 1 at the knee, so the two parts join without a corner. An input of 5.0 (1015
    // nits) comes out at about 950 nits.
    return kKnee + kShoulder * (1.0 - std::exp(-(v - kKnee) / kShoulder));
}

std::uint16_t toCode(double e) {
    const double clamped = std::clamp(e, 0.0, 1.0);
    return static_cast<std::uint16_t>(std::floor(clamped * 65535.0 + 0.5));
}

}  // namespace

double pbPQEncode(double y) {
    // The negated test catches NaN as well. Zero needs it too, since the formula would give about
    // 7e-7 there.
    if (!(y > 0.0)) return 0.0;
    y = std::min(y, 1.0);
    const double p = std::pow(y, 0.1593017578125);
    return std::pow((0.8359375 + 18.8515625 * p) / (1.0 + 18.6875 * p), 78.84375);
}

void pbLinearRec709ToPQ16(const float rgb[3], std::uint16_t out[3]) {
    const double v[3] = {rollOff(rgb[0]), rollOff(rgb[1]), rollOff(rgb[2])};
    for (int row = 0; row < 3; ++row) {
        const double r = kToRec2020[row][0] * v[0] + kToRec2020[row][1] * v[1] + kToRec2020[row][2] * v[2];
        // Diffuse white, 1.0, becomes 0.0203 here and a signal of about 0.58.
        out[row] = toCode(pbPQEncode(std::max(r, 0.0) * kWhiteNits / 10000.0));
    }
}

}  // namespace vt
