// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/ZUVEHSLCurvesSkiaRenderer.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

// Paints the curve area into one image, back to front: backdrop, grid, histograms, curve, points
// and border. A small picture from backdrop() is stretched over the area, and everything after it
// is laid out in points, which the painter's scale turns into pixels. Values run from 0 at the
// bottom to 1 at the top, so each one is flipped before drawing because y grows downwards. Colours
// are written as 0xAARRGGBB, and their alpha is kept.
QColor argb(std::uint32_t v) { return QColor::fromRgba(v); }

// Clamping comes first because casting an out-of-range double to a byte is undefined. For example
// 0.5 becomes 127.5 and rounds to 128.
std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0, 1.0) * 255.0)); }

// 256 × 64: the hue modes run once round the hue circle left to right, lighter at the top;
// the others are a grey ramp.
QImage backdrop(int mode) {
    // A failed allocation gives a null image, and curve() then draws without a backdrop.
    QImage image(256, 64, QImage::Format_RGBA8888);
    if (image.isNull()) return image;
    for (int i = 0; i < 64; ++i) {
        std::uint8_t* row = image.scanLine(i);
        const double t = i / 63.0;
        for (int j = 0; j < 256; ++j) {
            double r, g, b;
            if (mode >= 0 && mode <= 2) {
                // HSL to RGB at a fixed saturation of 0.7. Lightness falls from 0.46 in the top
                // row to 0.13 in the bottom one; at the top C is 0.7 × 0.92 = 0.644 and m is
                // 0.138.
                const double L = 0.46 - 0.33 * t;
                const double C = 0.7 * (1 - std::abs(2 * L - 1));
                const double m = L - C / 2;
                const double f = j / 255.0;
                // The last column has f = 1, whose fraction is 0, so it gets the same red as the
                // first column and h stays below 6.
                const double h = 6 * (f - std::floor(f));
                const double X = C * (1 - std::abs(std::fmod(h, 2.0) - 1));
                double rr, gg, bb;
                // Each sixth of the circle has one channel at C, one at X and one at 0; adding m
                // then sets the lightness. At h = 1.5, X is half of C.
                if (h < 1) rr = C, gg = X, bb = 0;
                else if (h < 2) rr = X, gg = C, bb = 0;
                else if (h < 3) rr = 0, gg = C, bb = X;
                else if (h < 4) rr = 0, gg = X, bb = C;
                else if (h < 5) rr = X, gg = 0, bb = C;
                else rr = C, gg = 0, bb = X;
                r = m + rr, g = m + gg, b = m + bb;
            } else {
                // The top row runs from 0.03 to 0.85, and the bottom row is 78% of that.
                r = g = b = (1 - 0.22 * t) * (0.82 * j / 255.0 + 0.03);
            }
            row[4 * j + 0] = channel(r);
            row[4 * j + 1] = channel(g);
            row[4 * j + 2] = channel(b);
            row[4 * j + 3] = 255;
        }
    }
    return image;
}

}  // namespace

QImage ZUVEHSLCurvesSkiaRenderer::curve(const Input& in) {
    const double W = std::max(in.size.width(), 1.0);
    const double H = std::max(in.size.height(), 1.0);
    const double s = in.scale > 0 ? in.scale : 2.0;
    // Rounding up keeps a fractional edge inside the image: 100.5 points at scale 1.5 are 150.75,
    // so 151 pixels.
    const int pw = std::max(int(std::ceil(s * W)), 1), ph = std::max(int(std::ceil(s * H)), 1);
    QImage image(pw, ph, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return {};
    // A new QImage holds uninitialised pixels, so it must be cleared before translucent painting.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is converted below.
        QPainter p(&image);
        p.scale(s, s);

        const QImage back = backdrop(in.mode);
        if (!back.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The backdrop stays half transparent in the result. The opacity must go back to 1, or
            // all later drawing would be halved too.
            p.setOpacity(0.5);
            p.drawImage(QRectF(0, 0, W, H), back);
            p.setOpacity(1.0);
        }

        // The grid is drawn without anti-aliasing, as crisp 1-point lines.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(argb(0x2a000000), 1));
        for (int k = 1; k <= 31; ++k) p.drawLine(QPointF(W * k / 32, 0), QPointF(W * k / 32, H));
        for (int k = 1; k <= 7; ++k) p.drawLine(QPointF(0, H * k / 8), QPointF(W, H * k / 8));
        // These lines fall on every fourth dark one, since k/8 equals 4k/32, and are drawn over
        // it.
        p.setPen(QPen(argb(0x3cffffff), 1));
        for (int k = 1; k <= 7; ++k) p.drawLine(QPointF(W * k / 8, 0), QPointF(W * k / 8, H));

        p.setRenderHint(QPainter::Antialiasing, true);
        const std::size_t histCount = in.histogram ? in.histogram->size() : 0;
        if (histCount >= 2) {
            const std::size_t nb = std::min<std::size_t>(histCount, 256);
            const std::size_t na = in.histogramAfter ? std::min<std::size_t>(in.histogramAfter->size(), 256) : 0;
            const bool hasAfter = in.histogramAfter && in.histogramAfter->size() >= 2;
            // Both histograms share one maximum, so their heights can be compared. With all bins
            // at zero nothing is drawn, which also avoids dividing by zero.
            std::uint32_t U = 0;
            for (std::size_t k = 0; k < nb; ++k) U = std::max(U, (*in.histogram)[k]);
            for (std::size_t k = 0; k < na; ++k) U = std::max(U, (*in.histogramAfter)[k]);
            if (U > 0) {
                QPainterPath shape;
                shape.moveTo(0, H);
                // The first bin sits on the left edge and the last on the right. With H = 200, a
                // bin at half the maximum lands at y = 200 - 90 = 110, and the tallest stops at
                // 90% of the height.
                for (std::size_t k = 0; k < nb; ++k)
                    shape.lineTo(W * double(k) / double(nb - 1), H - 0.9 * H * (*in.histogram)[k] / U);
                shape.lineTo(W, H);
                shape.closeSubpath();
                p.fillPath(shape, argb(0x2affffff));
                // The outline is fainter when the live line will be drawn over it.
                p.strokePath(shape, QPen(argb(hasAfter ? 0x46ffffff : 0x78ffffff), 1));
                if (hasAfter) {
                    QPainterPath line;
                    for (std::size_t k = 0; k < na; ++k) {
                        const QPointF pt(W * double(k) / double(na - 1), H - 0.9 * H * (*in.histogramAfter)[k] / U);
                        if (k == 0)
                            line.moveTo(pt);
                        else
                            line.lineTo(pt);
                    }
                    p.strokePath(line, QPen(argb(0xe6ffffff), 1.4));
                }
            }
        }

        const std::size_t n = in.curveSamples.size();
        QPainterPath curve;
        if (n >= 2) {
            for (std::size_t k = 0; k < n; ++k) {
                // Samples are spread evenly: five of them on a width of 400 fall at 0, 100, 200,
                // 300 and 400. With H = 200, a sample of 0.25 lands at y = 150.
                const QPointF pt(W * double(k) / double(n - 1), (1 - std::clamp(in.curveSamples[k], 0.0, 1.0)) * H);
                if (k == 0)
                    curve.moveTo(pt);
                else
                    curve.lineTo(pt);
            }
        } else {
            // Too few samples to span the width: a flat line at half height stands in, and the
            // division by n - 1 is avoided.
            curve.moveTo(0, H / 2);
            curve.lineTo(W, H / 2);
        }
        p.strokePath(curve, QPen(argb(0xf5ffffff), 1.6));

        // Taking the shorter list keeps the index valid in both when their lengths differ.
        const std::size_t points = std::min(in.pointsX.size(), in.pointsY.size());
        for (std::size_t k = 0; k < points; ++k) {
            const QPointF c(W * std::clamp(in.pointsX[k], 0.0, 1.0), (1 - std::clamp(in.pointsY[k], 0.0, 1.0)) * H);
            p.setPen(Qt::NoPen);
            // A selectedIndex of -1 matches no point, so all of them get the dark fill.
            p.setBrush(argb(int(k) == in.selectedIndex ? 0xffffffff : 0xff28282b));
            p.drawEllipse(c, 4.2, 4.2);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(argb(0xf0ffffff), 1.5));
            p.drawEllipse(c, 4.2, 4.2);
        }

        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(argb(0x32ffffff), 1));
        p.setBrush(Qt::NoBrush);
        // The half-point inset keeps the 1-point border wholly inside the image.
        p.drawRect(QRectF(0.5, 0.5, W - 1, H - 1));
    }
    QImage out = image.convertToFormat(QImage::Format_RGBA8888);
    if (out.isNull()) return {};
    // The ratio is set after painting because QPainter applies an image's device pixel ratio
    // itself, which would add to the explicit scale above.
    out.setDevicePixelRatio(s);
    return out;
}

}  // namespace vt
