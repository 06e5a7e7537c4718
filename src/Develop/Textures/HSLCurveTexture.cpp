// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Textures/HSLCurveTexture.h"

#include "Develop/Core/HalfFloat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vt {

namespace {

// Bakes control-point curves into sample tables and packs them into an image. pbBakeHSLCurvesTable
// walks the flat list and hands each curve to pbBakeHSLCurve, which prepares the points with
// curvePoints and samples them with pbSampleHSLCurveSpline; PBHSLCurvesLUTImage turns a finished
// table into halves. Both baking functions fill their table with the neutral 0.5 before they look
// at the input, so missing or short input leaves neutral curves.
struct CurvePoint {
    double x;
    double y;
};

// The points as the spline sees them: finite, clamped, sorted, thinned, then continued
// periodically or padded out to both ends.
std::vector<CurvePoint> curvePoints(const float* xs, const float* ys, int count, bool periodic) {
    std::vector<CurvePoint> points;
    points.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
        points.push_back({std::clamp<double>(xs[i], 0.0, 1.0), std::clamp<double>(ys[i], 0.0, 1.0)});
    }
    std::sort(points.begin(), points.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });

    std::vector<CurvePoint> kept;
    kept.reserve(points.size());
    for (const CurvePoint& p : points) {
        // Measured from the last point kept, so a dense run is thinned and not lost: of x = 0.100,
        // 0.101 and 0.102 the second is dropped (0.001 is under 1/512) and the third stays
        // (0.002).
        if (kept.empty() || p.x - kept.back().x > 1.0 / 512.0) kept.push_back(p);
    }
    if (kept.empty()) return kept;

    if (periodic) {
        std::vector<CurvePoint> wrapped;
        wrapped.reserve(kept.size() * 3);
        // A copy of the curve on either side gives the spline real neighbours across the seam: a
        // point at 0.9 also stands at -0.1 and 1.9. Going through the shifts in rising order keeps
        // the list sorted, which the sampler needs.
        for (double shift : {-1.0, 0.0, 1.0})
            for (const CurvePoint& p : kept) wrapped.push_back({p.x + shift, p.y});
        return wrapped;
    }
    // Repeating the end value makes the outer segment flat: a first point (0.2, 0.7) gets (0, 0.7)
    // in front of it.
    if (kept.front().x > 0.0) kept.insert(kept.begin(), {0.0, kept.front().y});
    if (kept.back().x < 1.0) kept.push_back({1.0, kept.back().y});
    return kept;
}

}  // namespace

void pbBakeHSLCurve(const float* xs, const float* ys, int count, bool periodic, float* table) {
    if (!table) return;
    std::fill(table, table + kHSLCurveSamples, 0.5f);
    if (!xs || !ys || count <= 0) return;

    const std::vector<CurvePoint> p = curvePoints(xs, ys, count, periodic);
    if (p.empty()) return;
    std::vector<double> px(p.size()), py(p.size()), samples(kHSLCurveSamples);
    for (std::size_t i = 0; i < p.size(); ++i) {
        px[i] = p[i].x;
        py[i] = p[i].y;
    }
    pbSampleHSLCurveSpline(px.data(), py.data(), static_cast<int>(p.size()), samples.data(), kHSLCurveSamples);
    for (int j = 0; j < kHSLCurveSamples; ++j) table[j] = static_cast<float>(samples[static_cast<std::size_t>(j)]);
}

void pbSampleHSLCurveSpline(const double* xs, const double* ys, int count, double* out, int samples) {
    if (!out || samples <= 0) return;
    if (!xs || !ys || count <= 0) {
        std::fill(out, out + samples, 0.5);
        return;
    }
    const std::size_t n = static_cast<std::size_t>(count);
    struct P {
        double x, y;
    };
    std::vector<P> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = {xs[i], ys[i]};
    if (n == 1) {
        std::fill(out, out + samples, std::clamp(p[0].y, 0.0, 1.0));
        return;
    }
    std::vector<double> h(n - 1), d(n - 1), m(n);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        // The least width keeps the slope finite when two points share an x.
        h[k] = std::max(p[k + 1].x - p[k].x, 1e-6);
        d[k] = (p[k + 1].y - p[k].y) / h[k];
    }
    // An end point touches one segment only, so it takes that segment's slope as its tangent.
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    // Where the slope changes sign or is zero on one side, a zero tangent keeps the curve from
    // overshooting the point. Slopes 2 and -1 give 0, while 2 and 1 give 1.5.
    for (std::size_t k = 1; k + 1 < n; ++k) m[k] = d[k - 1] * d[k] <= 0.0 ? 0.0 : (d[k - 1] + d[k]) / 2.0;

    // Fritsch–Carlson: keep each segment's tangents inside the monotonicity circle of radius 3.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        // A flat segment stays flat only with zero tangents at both ends, and the divisions below
        // need a slope that is not zero.
        if (std::abs(d[k]) < 1e-12) {
            m[k] = m[k + 1] = 0.0;
            continue;
        }
        const double a = m[k] / d[k];
        const double b = m[k + 1] / d[k];
        const double r2 = a * a + b * b;
        // With a = 4 and b = 3, r2 is 25 and tau 0.6, so the tangents shrink to 2.4 and 1.8 times
        // the slope, back on the circle. The next segment starts from the reduced m[k + 1].
        if (r2 > 9.0) {
            const double tau = 3.0 / std::sqrt(r2);
            m[k] = tau * a * d[k];
            m[k + 1] = tau * b * d[k];
        }
    }

    std::size_t k = 0;  // samples rise in x, so the segment only ever moves forward
    for (int j = 0; j < samples; ++j) {
        // A single sample is taken at x = 0, which avoids dividing by zero.
        const double x = samples > 1 ? static_cast<double>(j) / (samples - 1) : 0.0;
        double y;
        if (x <= p[0].x) {
            y = p[0].y;
        } else if (x >= p[n - 1].x) {
            y = p[n - 1].y;
        } else {
            while (k < n - 2 && !(x <= p[k + 1].x)) ++k;
            // t is the position within the segment. At t = 0 the sum below leaves only p[k].y and
            // at t = 1 only p[k + 1].y, so neighbouring segments meet at their shared point.
            const double t = (x - p[k].x) / h[k];
            const double u = 1.0 - t;
            y = (1.0 + 2.0 * t) * u * u * p[k].y + t * t * (3.0 - 2.0 * t) * p[k + 1].y +
                h[k] * t * u * u * m[k] + h[k] * t * t * (t - 1.0) * m[k + 1];
        }
        out[j] = std::clamp(y, 0.0, 1.0);
    }
}

bool pbBakeHSLCurvesTable(const float* values, int count, float* table) {
    if (!table) return false;
    std::fill(table, table + kHSLTableSize, 0.5f);
    if (!values || count <= 0) return false;

    std::vector<float> xs, ys;
    int j = 0;
    for (int c = 0; c < kHSLCurveCount && j < count; ++c) {
        // The point count, rounded half away from zero; negative or NaN counts read as none.
        const double claimed = std::round(static_cast<double>(values[j]));
        // The pairs that still fit behind the count. With 6 values and j = 0 this is 5 / 2 = 2, so
        // a claimed 5 is cut to 2 and the next curve's count is read at index 5.
        const int pairs = (count - (j + 1)) / 2;
        // The minimum is taken in double before the cast, since a huge or infinite count does not
        // fit an int.
        const int n = claimed > 0.0 ? static_cast<int>(std::min<double>(claimed, pairs)) : 0;
        xs.resize(static_cast<std::size_t>(n));
        ys.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            xs[static_cast<std::size_t>(i)] = values[j + 1 + 2 * i];
            ys[static_cast<std::size_t>(i)] = values[j + 2 + 2 * i];
        }
        // A curve without points passes n = 0 and so keeps its row at 0.5.
        pbBakeHSLCurve(xs.data(), ys.data(), n, c < 3, table + c * kHSLCurveSamples);
        j += 1 + 2 * n;
    }

    for (int i = 0; i < kHSLTableSize; ++i)
        if (std::abs(table[i] - 0.5f) > 5e-4f) return true;
    return false;
}

TextureRef PBHSLCurvesLUTImage(const float* table) {
    if (!table) return nullptr;
    auto image = CPUTexture::make(kHSLCurveSamples, kHSLCurveCount, PixelFormat::rgba16f);
    if (!image) return nullptr;
    std::uint16_t* texel = image->pixels<std::uint16_t>();
    const std::uint16_t one = pbFloatToHalf(1.0f);
    // The texel pointer runs on from one row into the next, which relies on rows of exactly 1024 ×
    // 4 halves with no padding between them.
    for (int i = 0; i < kHSLTableSize; ++i, texel += 4) {
        const std::uint16_t v = pbFloatToHalf(std::clamp(table[i], 0.0f, 1.0f));
        texel[0] = texel[1] = texel[2] = v;
        texel[3] = one;
    }
    return image;
}

}  // namespace vt
