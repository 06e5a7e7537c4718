// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>

namespace vt {

// A 3×3 transform of 2D points, rows first: (scaleX, skewX, transX), (skewY, scaleY, transY),
// (persp0, persp1, persp2). Maps (x, y) to ((row0·(x, y, 1)), (row1·(x, y, 1))) / (row2·(x, y, 1)).
struct Matrix3 {
    std::array<float, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    static Matrix3 identity() { return {}; }
    static Matrix3 scale(float sx, float sy) { return {{sx, 0, 0, 0, sy, 0, 0, 0, 1}}; }
    static Matrix3 translate(float dx, float dy) { return {{1, 0, dx, 0, 1, dy, 0, 0, 1}}; }

    // this · other: `other` applies first.
    Matrix3 operator*(const Matrix3& other) const;
    // this · scale(sx, sy).
    Matrix3 preScaled(float sx, float sy) const { return *this * scale(sx, sy); }
    // Null when singular or not finite.
    std::optional<Matrix3> inverted() const;

    bool isIdentity() const { return m == identity().m; }
    bool hasPerspective() const { return m[6] != 0 || m[7] != 0 || m[8] != 1; }
    bool operator==(const Matrix3& other) const { return m == other.m; }
};

}  // namespace vt
