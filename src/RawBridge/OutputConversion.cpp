// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/OutputConversion.h"

#include "RawBridge/ParallelRows.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vt {

namespace {

// NaN and infinities become 0, negatives 0, values above the bound the bound. Written
// without branches so that the loops over samples vectorise.
inline float bounded(float v) {
    const bool finite = v - v == 0.0f;  // false for NaN and both infinities
    const float clamped = v < 0.0f ? 0.0f : (v > kOutputBound ? kOutputBound : v);
    return finite ? clamped : 0.0f;
}

// A level at or below which no pixel's largest channel can reach the highlight ramp: every
// camera-space channel is at most the sum of its row's magnitudes times that channel, and
// the margin covers the rounding of the matrix product and the division. Lets the matrix
// and divisions run only near clipping, with the same result for every pixel.
float quietLevel(const HighlightAnalysis& a) {
    float worst = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float row = std::fabs(a.p[3 * i]) + std::fabs(a.p[3 * i + 1]) + std::fabs(a.p[3 * i + 2]);
        worst = std::max(worst, row / a.wb[i]);
    }
    if (!std::isfinite(worst)) return 0.0f;
    if (worst == 0.0f) return kOutputBound;
    return kHighlightStart / worst * 0.999f;
}

// `pixels` RGB pixels from `in` bounded into `out` (which may be `in`), then through the
// highlight pass when it is on; `quiet` is quietLevel(highlights).
void boundRgb(const float* in, float* out, size_t pixels, const HighlightAnalysis& highlights, float quiet) {
    // A plain loop over the samples first, so that it vectorises; then the highlight pass,
    // which changes only pixels close to clipping.
    for (size_t i = 0; i < pixels * 3; ++i) {
        out[i] = bounded(in[i]);
    }
    if (!highlights.on) {
        return;
    }
    for (size_t i = 0; i < pixels; ++i) {
        float* p = out + i * 3;
        if (std::max(std::max(p[0], p[1]), p[2]) <= quiet) continue;
        desaturateHighlight(highlights, p[0], p[1], p[2]);
    }
}

}  // namespace

RgbBounds::RgbBounds(const HighlightAnalysis& highlights)
    : highlights_(highlights), quiet_(highlights.on ? quietLevel(highlights) : 0.0f) {}

void RgbBounds::apply(float* rgb, size_t pixels) const { boundRgb(rgb, rgb, pixels, highlights_, quiet_); }

std::optional<RgbPixels> toBoundedRgb(FloatImage intermediate, const HighlightAnalysis& highlights) {
    const int32_t w = intermediate.width;
    const int32_t h = intermediate.height;
    const int32_t channels = intermediate.channels;
    if (w <= 0 || h <= 0 || (channels != 1 && channels != 3 && channels != 4)) {
        return std::nullopt;
    }
    const size_t pixels = size_t(w) * size_t(h);
    const size_t available = std::min(intermediate.samples.size() / size_t(channels), pixels);

    RgbPixels out;
    out.width = w;
    out.height = h;
    const bool inPlace = channels == 3 && intermediate.samples.size() == pixels * 3;
    if (inPlace) {
        out.samples = std::move(intermediate.samples);
    } else {
        out.samples = FloatBuffer(pixels * 3);
        std::fill(out.samples.data() + available * 3, out.samples.data() + pixels * 3, 0.0f);
    }
    const float* in = inPlace ? out.samples.data() : intermediate.samples.data();
    const float quiet = channels == 3 && highlights.on ? quietLevel(highlights) : 0.0f;

    parallelRows(h, [&](int begin, int end) {
        const size_t first = std::min(size_t(begin) * size_t(w), available);
        const size_t last = std::min(size_t(end) * size_t(w), available);
        float* d = out.samples.data();
        if (channels == 3) {
            boundRgb(in + first * 3, d + first * 3, last - first, highlights, quiet);
            return;
        }
        for (size_t i = first; i < last; ++i) {
            const float* s = in + i * size_t(channels);
            if (channels == 1) {
                d[i * 3] = d[i * 3 + 1] = d[i * 3 + 2] = bounded(s[0]);
            } else {
                d[i * 3] = bounded(s[0]);
                d[i * 3 + 1] = bounded(s[1]);
                d[i * 3 + 2] = bounded(s[2]);
            }
        }
    });
    return out;
}

}  // namespace vt
