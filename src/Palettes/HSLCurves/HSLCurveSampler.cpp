// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/HSLCurves/HSLCurveSampler.h"

#include "Develop/Textures/HSLCurveTexture.h"

namespace vt {

// Splits the points into separate x and y arrays for the spline function, which fills the 256
// output samples. The caller must sort by x first, since nothing here reorders the points.
std::vector<double> sampleHSLCurve(const std::vector<PBHSLCurvePoint>& sortedPoints) {
    std::vector<double> xs, ys, out(kHSLCurveDrawSamples, 0.5);
    xs.reserve(sortedPoints.size());
    ys.reserve(sortedPoints.size());
    for (const PBHSLCurvePoint& p : sortedPoints) {
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    pbSampleHSLCurveSpline(xs.data(), ys.data(), static_cast<int>(xs.size()), out.data(), kHSLCurveDrawSamples);
    return out;
}

}  // namespace vt
