// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/ColourCalibration.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vt {

namespace {

// EXIF LightSource codes.
enum : int {
    kDaylight = 1,
    kFlash = 4,
    kStandardA = 17,
    kStandardB = 18,
    kStandardC = 19,
    kD55 = 20,
    kD65 = 21,
    kD75 = 22,
    kD50 = 23,
};

// Every code listed here has an entry in whitePoint, so a matrix chosen through this list can be
// adapted. D65 leads because it needs no adaptation.
constexpr std::array<int, 9> kIlluminantPreference = {kD65, kStandardA, kStandardB, kStandardC, kD50,
                                                       kD55, kD75,       kDaylight,  kFlash};

using Matrix3d = std::array<double, 9>;

// Matrices are stored row by row and act on column vectors, so in a * b the right-hand matrix is
// applied first.
Matrix3d multiplyD(const Matrix3d& a, const Matrix3d& b) {
    Matrix3d r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[size_t(i * 3 + j)] = a[size_t(i * 3)] * b[size_t(j)] + a[size_t(i * 3 + 1)] * b[size_t(3 + j)] +
                                   a[size_t(i * 3 + 2)] * b[size_t(6 + j)];
    return r;
}

// Divides the transposed cofactors by the determinant. Input that is singular, nearly so or not
// finite gives nullopt, which callers turn into their own fallback.
std::optional<Matrix3d> invertD(const Matrix3d& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    // These three serve twice: for the determinant along the first row, and as the first column of
    // the inverse.
    const double c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
    const double det = a * c00 + b * c01 + c * c02;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) {
        return std::nullopt;
    }
    const double k = 1.0 / det;
    return Matrix3d{c00 * k, (c * h - b * i) * k, (b * f - c * e) * k,
                    c01 * k, (a * i - c * g) * k, (c * d - a * f) * k,
                    c02 * k, (b * g - a * h) * k, (a * e - b * d) * k};
}

// CIE 1931 chromaticities of the illuminants' white points. Daylight and flash have no
// fixed white; they are taken as D55, as raw converters commonly do.
std::optional<std::array<double, 2>> whitePoint(int illuminant) {
    switch (illuminant) {
    case kStandardA: return std::array<double, 2>{0.44757, 0.40745};
    case kStandardB: return std::array<double, 2>{0.34842, 0.35161};
    case kStandardC: return std::array<double, 2>{0.31006, 0.31616};
    case kD50: return std::array<double, 2>{0.34567, 0.35850};
    case kD55:
    case kDaylight:
    case kFlash: return std::array<double, 2>{0.33242, 0.34743};
    case kD65: return std::array<double, 2>{0.31271, 0.32902};
    case kD75: return std::array<double, 2>{0.29902, 0.31485};
    default: return std::nullopt;
    }
}

// Scales the white to Y = 1, so whites compare by colour alone: D65 becomes about (0.950, 1,
// 1.089). The y coordinate must not be zero.
std::array<double, 3> xyToXyz(const std::array<double, 2>& xy) {
    return {xy[0] / xy[1], 1.0, (1.0 - xy[0] - xy[1]) / xy[1]};
}

Matrix3 toFloat(const Matrix3d& m) {
    Matrix3 r{};
    for (size_t i = 0; i < 9; ++i) r[i] = float(m[i]);
    return r;
}

Matrix3d toDouble(const Matrix3& m) {
    Matrix3d r{};
    for (size_t i = 0; i < 9; ++i) r[i] = m[i];
    return r;
}

}  // namespace

// The order of preference decides, not the order of the list; among entries with the same
// illuminant the first wins. The number of values is not checked, so callers must do that before
// copying nine.
std::optional<IlluminantMatrix> preferredCameraMatrix(const std::vector<IlluminantMatrix>& matrices) {
    for (const int illuminant : kIlluminantPreference) {
        for (const IlluminantMatrix& m : matrices) {
            if (m.illuminant == illuminant) {
                return m;
            }
        }
    }
    return std::nullopt;
}

// Returns a matrix that takes XYZ relative to D65, whatever light the given one was measured
// under. An illuminant without a known white point leaves it unchanged.
Matrix3 bradfordAdaptToD65(const Matrix3& xyzToCamera, int illuminant) {
    const auto source = whitePoint(illuminant);
    if (illuminant == kD65 || !source) {
        return xyzToCamera;
    }
    static const Matrix3d bradford = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    // Must follow bradford, which it reads on first use. That constant matrix is invertible, so
    // the optional holds a value.
    static const Matrix3d bradfordInverse = *invertD(bradford);

    auto coneResponse = [](const std::array<double, 3>& xyz) {
        std::array<double, 3> lms{};
        for (size_t i = 0; i < 3; ++i)
            lms[i] = bradford[i * 3] * xyz[0] + bradford[i * 3 + 1] * xyz[1] + bradford[i * 3 + 2] * xyz[2];
        return lms;
    };
    const auto from = coneResponse(xyToXyz(*whitePoint(kD65)));
    const auto to = coneResponse(xyToXyz(*source));
    // Runs from D65 to the matrix's own light, because the input is D65 XYZ while the matrix
    // expects XYZ under its illuminant. D65 white lands exactly on the source white, up to
    // rounding.
    const Matrix3d scale = {to[0] / from[0], 0, 0, 0, to[1] / from[1], 0, 0, 0, to[2] / from[2]};
    // XYZ under D65 -> XYZ under the matrix's illuminant, then that illuminant's matrix.
    const Matrix3d d65ToSource = multiplyD(bradfordInverse, multiplyD(scale, bradford));
    return toFloat(multiplyD(toDouble(xyzToCamera), d65ToSource));
}

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r{};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            r[i * 3 + j] = (a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j]) + a[i * 3 + 2] * b[6 + j];
    return r;
}

// Works in double, so the determinant's limit is tested before anything is rounded back to float.
std::optional<Matrix3> invert(const Matrix3& m) {
    const auto inverse = invertD(toDouble(m));
    if (!inverse) {
        return std::nullopt;
    }
    return toFloat(*inverse);
}

bool allFinite(const Matrix3& m) {
    for (const float v : m) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// Dividing each row by its sum makes sRGB white (1, 1, 1) give camera (1, 1, 1), which is what
// white-balanced data holds for a neutral. A row of 0.4, 0.5, 0.3 sums to 1.2 and becomes about
// 0.333, 0.417, 0.25.
Matrix3 srgbToCameraNormalised(const Matrix3& xyzToCameraD65) {
    Matrix3 p = multiply(xyzToCameraD65, kSrgbToXyz);
    for (size_t row = 0; row < 3; ++row) {
        const float sum = (p[row * 3] + p[row * 3 + 1]) + p[row * 3 + 2];
        for (size_t col = 0; col < 3; ++col) {
            // A row summing to zero is cleared rather than divided; the matrix is then singular,
            // and cameraToLinearSrgb falls back to the identity.
            p[row * 3 + col] = sum == 0.0f ? 0.0f : p[row * 3 + col] / sum;
        }
    }
    return p;
}

// Inverts the normalised sRGB-to-camera matrix, so equal camera values come out as equal sRGB
// values. Without a usable matrix the identity passes camera colours through.
Matrix3 cameraToLinearSrgb(const std::vector<IlluminantMatrix>& matrices) {
    std::optional<Matrix3> xyzToCamera;
    if (const auto preferred = preferredCameraMatrix(matrices); preferred && preferred->values.size() == 9) {
        Matrix3 m{};
        std::copy(preferred->values.begin(), preferred->values.end(), m.begin());
        xyzToCamera = bradfordAdaptToD65(m, preferred->illuminant);
    } else if (!preferred) {
        // Reached only when no entry has a listed illuminant. The first with nine values is used
        // as it stands, since there is no white point to adapt it from.
        for (const IlluminantMatrix& candidate : matrices) {
            if (candidate.values.size() == 9) {
                Matrix3 m{};
                std::copy(candidate.values.begin(), candidate.values.end(), m.begin());
                xyzToCamera = m;
                break;
            }
        }
    }
    if (!xyzToCamera) {
        return kIdentity3;
    }
    const auto inverse = invert(srgbToCameraNormalised(*xyzToCamera));
    if (!inverse || !allFinite(*inverse)) {
        return kIdentity3;
    }
    return *inverse;
}

// Four camera values for three outputs have no plain inverse, so this builds the least-squares
// one. The result is 3 x 4, row by row: out[i * 4 + k] is the share of camera colour k in output
// i.
std::optional<std::array<float, 12>> fourColourToLinearSrgb(const std::vector<IlluminantMatrix>& matrices) {
    const IlluminantMatrix* found = nullptr;
    for (const int illuminant : kIlluminantPreference) {
        for (const IlluminantMatrix& m : matrices) {
            // The size is part of the search, so a nine-value matrix under a preferred light does
            // not hide a twelve-value one further on.
            if (m.illuminant == illuminant && m.values.size() == 12) {
                found = &m;
                break;
            }
        }
        if (found) break;
    }
    // Falls back to the first twelve-value matrix under an unlisted illuminant, which the
    // adaptation below then leaves unchanged.
    for (const IlluminantMatrix& m : matrices) {
        if (!found && m.values.size() == 12) found = &m;
    }
    if (!found) {
        return std::nullopt;
    }
    // Adapting multiplies from the right, row by row: three rows, then the fourth alone.
    const Matrix3 upper = bradfordAdaptToD65({found->values[0], found->values[1], found->values[2], found->values[3],
                                              found->values[4], found->values[5], found->values[6], found->values[7],
                                              found->values[8]},
                                             found->illuminant);
    // The zero rows only fill up the 3 x 3 shape; they stay zero, and only the first row is read
    // back.
    const Matrix3 lower =
        bradfordAdaptToD65({found->values[9], found->values[10], found->values[11], 0, 0, 0, 0, 0, 0}, found->illuminant);
    // P (4 x 3): sRGB to camera, each row normalised to sum 1.
    std::array<double, 12> p{};
    for (size_t row = 0; row < 4; ++row) {
        const float* xyzToCamera = row < 3 ? &upper[row * 3] : &lower[0];
        double sum = 0;
        for (size_t col = 0; col < 3; ++col) {
            double v = 0;
            for (size_t k = 0; k < 3; ++k) v += double(xyzToCamera[k]) * double(kSrgbToXyz[k * 3 + col]);
            p[row * 3 + col] = v;
            sum += v;
        }
        for (size_t col = 0; col < 3; ++col) p[row * 3 + col] = sum == 0.0 ? 0.0 : p[row * 3 + col] / sum;
    }
    // (Pt P)^-1 Pt
    Matrix3d ptp{};
    // Symmetric 3 x 3, and invertible only if P's three columns are independent. Clearing too many
    // rows above makes it singular, and the function then returns nullopt.
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            for (size_t k = 0; k < 4; ++k) ptp[i * 3 + j] += p[k * 3 + i] * p[k * 3 + j];
    const auto inverse = invertD(ptp);
    if (!inverse) {
        return std::nullopt;
    }
    std::array<float, 12> out{};
    for (size_t i = 0; i < 3; ++i) {
        for (size_t k = 0; k < 4; ++k) {
            double v = 0;
            // When all four rows of P sum to 1, P takes (1, 1, 1) to four ones, so this inverse
            // takes four equal camera values back to a neutral.
            for (size_t j = 0; j < 3; ++j) v += (*inverse)[i * 3 + j] * p[k * 3 + j];
            if (!std::isfinite(v)) return std::nullopt;
            out[i * 4 + k] = float(v);
        }
    }
    return out;
}

}  // namespace vt
