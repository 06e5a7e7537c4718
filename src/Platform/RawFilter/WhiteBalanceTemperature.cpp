// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/RawFilter/WhiteBalanceTemperature.h"

#include <algorithm>
#include <cmath>

namespace vt::platform {

namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;
using Vec3 = std::array<double, 3>;

// Turns a signed distance from the locus in uv into a tint. The normal points to green, so the
// minus sign makes magenta positive: a distance of 0.01 to the green side is a tint of -30.
constexpr double kTintScale = -3000.0;

const Mat3 kXYZFromSRGB{{{0.4124564, 0.3575761, 0.1804375},
                         {0.2126729, 0.7151522, 0.0721750},
                         {0.0193339, 0.1191920, 0.9503041}}};
const Mat3 kSRGBFromXYZ{{{3.2404542, -1.5371385, -0.4985314},
                         {-0.9692660, 1.8760108, 0.0415560},
                         {0.0556434, -0.2040259, 1.0572252}}};

Vec3 transformed(const Mat3& m, const Vec3& v) {
    Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return out;
}

// Divides the transposed cofactors by the determinant. The indices wrap modulo 3, which brings out
// the cofactor signs without a separate sign table. A determinant near zero or not finite gives no
// inverse.
std::optional<Mat3> inverse(const Mat3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return r;
}

// The Planckian locus in CIE 1960 uv (Krystek's rational approximation, 1000 K to 15000 K).
std::array<double, 2> locus(double t) {
    const double u = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) /
                     (1.0 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
    const double v = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) /
                     (1.0 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
    return {u, v};
}

// The unit normal of the locus at t, pointing to the green side (larger v).
std::array<double, 2> locusNormal(double t) {
    // The tangent comes from two points 0.1 % either side of t; turning it by 90 degrees gives the
    // normal.
    const auto a = locus(t * 0.999), b = locus(t * 1.001);
    double nu = -(b[1] - a[1]), nv = b[0] - a[0];
    const double len = std::hypot(nu, nv);
    nu /= len;
    nv /= len;
    // Both conversions rely on this fixed side; if it flipped between temperatures, the same tint
    // would mean green at one and magenta at another.
    if (nv < 0) {
        nu = -nu;
        nv = -nv;
    }
    return {nu, nv};
}

double distance2(const std::array<double, 2>& p, double t) {
    const auto l = locus(t);
    return (p[0] - l[0]) * (p[0] - l[0]) + (p[1] - l[1]) * (p[1] - l[1]);
}

}  // namespace

// Splits a chromaticity into the nearest locus temperature and the signed distance from it, after
// converting xy to CIE 1960 uv.
TemperatureTint temperatureTintFromXY(double x, double y) {
    const double den = -2.0 * x + 12.0 * y + 3.0;
    const std::array<double, 2> p{4.0 * x / den, 6.0 * y / den};
    // The nearest point of the locus: a coarse walk in mireds, then a golden-section search.
    const double lo = 1e6 / kMaxTemperature, hi = 1e6 / kMinTemperature;
    double best = lo;
    // A mired is 1e6 / kelvin, so the 2-mired steps are finer in kelvin where the colour changes
    // faster: from 5000 K (200) the next is about 4950 K (202).
    for (double m = lo; m <= hi; m += 2.0)
        if (distance2(p, 1e6 / m) < distance2(p, 1e6 / best)) best = m;
    double a = std::max(lo, best - 2.0), b = std::min(hi, best + 2.0);
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    // Each round keeps about 0.618 of the bracket, so 40 rounds shrink the 4 mireds to far below a
    // millionth of one.
    for (int i = 0; i < 40; ++i) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (distance2(p, 1e6 / c) < distance2(p, 1e6 / d)) b = d;
        else a = c;
    }
    const double t = 1e6 / ((a + b) / 2.0);
    const auto l = locus(t);
    const auto n = locusNormal(t);
    // Only the part along the normal counts. For a colour beyond either temperature limit, the
    // part along the locus is dropped, so converting back does not restore it.
    const double duv = (p[0] - l[0]) * n[0] + (p[1] - l[1]) * n[1];
    return {static_cast<float>(t), static_cast<float>(duv * kTintScale)};
}

std::array<double, 2> xyFromTemperatureTint(const TemperatureTint& white) {
    // Clamped to the range that temperatureTintFromXY searches, so both directions cover the same
    // stretch of the locus.
    const double t = std::clamp(static_cast<double>(white.temperature), static_cast<double>(kMinTemperature),
                                static_cast<double>(kMaxTemperature));
    const auto l = locus(t);
    const auto n = locusNormal(t);
    const double duv = white.tint / kTintScale;
    const double u = l[0] + n[0] * duv, v = l[1] + n[1] * duv;
    const double den = 2.0 * u - 8.0 * v + 4.0;
    return {3.0 * u / den, 2.0 * v / den};
}

TemperatureTint CameraWhiteBalance::asShotTemperature() const {
    const bool haveAsShot = asShot[0] > 0 && asShot[1] > 0 && asShot[2] > 0;
    // The light the camera saw: the raw values of a neutral (1 / multiplier), balanced for
    // daylight and taken to sRGB and XYZ.
    Vec3 balanced{1, 1, 1};
    // With daylight red 2.0 and as-shot red 1.6 this gives 1.25, a light redder than daylight.
    // Without usable multipliers the ones remain, which stands for daylight itself. A common scale
    // cancels when xy is formed.
    if (haveAsShot && daylight[0] > 0 && daylight[1] > 0 && daylight[2] > 0)
        for (int i = 0; i < 3; ++i) balanced[i] = daylight[i] / asShot[i];
    Mat3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = srgbFromCamera[i][j];
    const Vec3 xyz = transformed(kXYZFromSRGB, transformed(m, balanced));
    const double sum = xyz[0] + xyz[1] + xyz[2];
    // Falls back on the chromaticity of D65 when the matrix does not apply or gives no usable sum.
    if (!threeColour || !(sum > 0) || !std::isfinite(sum)) return temperatureTintFromXY(0.3127, 0.3290);
    return temperatureTintFromXY(xyz[0] / sum, xyz[1] / sum);
}

// Runs the chain of asShotTemperature backwards: from the white's chromaticity through XYZ and
// sRGB to balanced camera values, then to multipliers.
std::optional<std::array<float, 3>> CameraWhiteBalance::multipliersFor(const TemperatureTint& white) const {
    if (!threeColour || !(daylight[0] > 0 && daylight[1] > 0 && daylight[2] > 0)) return std::nullopt;
    Mat3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = srgbFromCamera[i][j];
    const auto cameraFromSRGB = inverse(m);
    if (!cameraFromSRGB) return std::nullopt;
    const auto xy = xyFromTemperatureTint(white);
    const Vec3 xyz{xy[0] / xy[1], 1.0, (1.0 - xy[0] - xy[1]) / xy[1]};
    const Vec3 balanced = transformed(*cameraFromSRGB, transformed(kSRGBFromXYZ, xyz));
    std::array<double, 3> mul{};
    for (int i = 0; i < 3; ++i) {
        // A white the camera matrix maps to zero or below would give an infinite or negative
        // multiplier, so there is no result.
        if (!(balanced[i] > 0)) return std::nullopt;
        mul[i] = daylight[i] / balanced[i];
    }
    // Only the ratios matter, so green is set to 1: 2.0, 0.8, 1.6 becomes 2.5, 1, 2.
    return std::array<float, 3>{static_cast<float>(mul[0] / mul[1]), 1.0f, static_cast<float>(mul[2] / mul[1])};
}

}  // namespace vt::platform
