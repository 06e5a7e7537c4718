// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/Matrix3.h"

#include <cmath>

namespace vt {

// Multiplies and inverts row-first 3×3 transforms; both methods sum in double and narrow to float
// only when an entry is stored, which keeps rounding error small when transforms are chained.
Matrix3 Matrix3::operator*(const Matrix3& o) const {
    Matrix3 r;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += double(m[row * 3 + k]) * double(o.m[k * 3 + col]);
            r.m[row * 3 + col] = static_cast<float>(sum);
        }
    }
    return r;
}

std::optional<Matrix3> Matrix3::inverted() const {
    double a[9];
    for (int i = 0; i < 9; ++i) a[i] = m[i];
    // c0, c1 and c2 are the cofactors of the first row. They give the determinant and then serve
    // again as the first column of the inverse. For scale(2, 4) c0 is 4 and det is 8, so the first
    // entry is 0.5.
    const double c0 = a[4] * a[8] - a[5] * a[7];
    const double c1 = a[5] * a[6] - a[3] * a[8];
    const double c2 = a[3] * a[7] - a[4] * a[6];
    const double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
    if (!std::isfinite(det) || det == 0.0) return std::nullopt;
    const double inv = 1.0 / det;
    const double r[9] = {
        c0 * inv, (a[2] * a[7] - a[1] * a[8]) * inv, (a[1] * a[5] - a[2] * a[4]) * inv,
        c1 * inv, (a[0] * a[8] - a[2] * a[6]) * inv, (a[2] * a[3] - a[0] * a[5]) * inv,
        c2 * inv, (a[1] * a[6] - a[0] * a[7]) * inv, (a[0] * a[4] - a[1] * a[3]) * inv,
    };
    Matrix3 out;
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(r[i])) return std::nullopt;
        out.m[i] = static_cast<float>(r[i]);
    }
    return out;
}

}  // namespace vt
