// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <vector>

namespace vt {

// Draws the HSL-curves palette's curve area: the mode's colour (or grey) backdrop, a grid,
// the before histogram as a filled shape and the live one as a line over it, the sampled
// curve and the points, the selected one in white. Keeps no state between calls.
class ZUVEHSLCurvesSkiaRenderer {
public:
    struct Input {
        int mode = 0;                               // curve mode raw value
        const std::vector<std::uint32_t>* histogram = nullptr;
        const std::vector<std::uint32_t>* histogramAfter = nullptr;
        std::vector<double> curveSamples;
        std::vector<double> pointsX, pointsY;
        int selectedIndex = -1;
        QSizeF size;         // points; a side below 1 counts as 1
        double scale = 2.0;  // pixels per point; 2 when not above 0
    };

    // An sRGB image of ⌈scale·W⌉ × ⌈scale·H⌉ pixels with that device pixel ratio, or a null
    // image when it cannot be made.
    static QImage curve(const Input& input);
};

}  // namespace vt
