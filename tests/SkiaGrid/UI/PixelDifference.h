// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace vt::test {

// How far two pictures of the same size differ: the largest difference of a colour level,
// and how many pixels differ at all.
struct PixelDifference {
    int worst = 0;
    int differing = 0;
};

inline PixelDifference pixelDifference(const QImage& a, const QImage& b) {
    PixelDifference found;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            found.worst = std::max(found.worst, d);
            found.differing += d > 0;
        }
    return found;
}

}  // namespace vt::test
