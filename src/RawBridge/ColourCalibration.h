// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RawBridge/RawSensorData.h"

#include <array>
#include <optional>
#include <vector>

namespace vt {

using Matrix3 = std::array<float, 9>;  // row-major

// Linear sRGB (D65) to CIE XYZ, rows X, Y, Z.
inline constexpr Matrix3 kSrgbToXyz = {0.4124564f, 0.3575761f, 0.1804375f,  //
                                       0.2126729f, 0.7151522f, 0.0721750f,  //
                                       0.0193339f, 0.1191920f, 0.9503041f};
inline constexpr Matrix3 kIdentity3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The first matrix whose illuminant is on the preference list (D65, A, B, C, D50, D55,
// D75, daylight, flash), in that order; nothing when none is there.
std::optional<IlluminantMatrix> preferredCameraMatrix(const std::vector<IlluminantMatrix>& matrices);

// Adapts an XYZ-to-camera matrix measured under `illuminant` to D65 (Bradford). Unknown
// illuminants and D65 itself leave it unchanged.
Matrix3 bradfordAdaptToD65(const Matrix3& xyzToCamera, int illuminant);

Matrix3 multiply(const Matrix3& a, const Matrix3& b);
std::optional<Matrix3> invert(const Matrix3& m);
bool allFinite(const Matrix3& m);

// P: linear sRGB to camera RGB (M x S) with each row divided by its sum, so that sRGB
// white lands on camera (1, 1, 1); a row summing to exactly 0 becomes zeros.
Matrix3 srgbToCameraNormalised(const Matrix3& xyzToCameraD65);

// Camera RGB (white-balanced) to linear sRGB for the develop: the inverse of P for the
// preferred matrix (else any three-colour matrix the file has, taken as D65). Identity
// when the camera has no usable matrix: its samples are then taken as sRGB already.
Matrix3 cameraToLinearSrgb(const std::vector<IlluminantMatrix>& matrices);

// For a four-colour camera (12-value XYZ-to-camera matrices): the 3 x 4 matrix, row-major,
// from white-balanced camera colours to linear sRGB, the least-squares inverse of its
// rows-normalised sRGB-to-camera matrix, so that camera white (1, 1, 1, 1) is sRGB white.
// Nothing when the file has no usable four-colour matrix.
std::optional<std::array<float, 12>> fourColourToLinearSrgb(const std::vector<IlluminantMatrix>& matrices);

}  // namespace vt
