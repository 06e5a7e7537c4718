// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/DevelopXMPStrings.h"

#include "Metadata/DevelopXMP/DevelopNeutrality.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vt {

namespace {

// Writes the tone curve, the colour wheels and the HSL curves as text joined by separators. Every
// value goes through appendFixed4, which uses std::to_chars and so writes a decimal point whatever
// the process locale is; a comma can therefore separate numbers. The wheels and the HSL curves are
// first tested for neutrality, and a neutral setting gives no text at all.
void appendFixed4(std::string& out, double value) {
    char buffer[400];  // the widest finite double in fixed notation fits
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    out.append(buffer, written.ptr);
}

void appendPoint(std::string& out, double x, double y) {
    appendFixed4(out, x);
    out += ',';
    appendFixed4(out, y);
}

constexpr std::array<double, 3> neutralRangeWidths = {0.12, 0.22, 0.22};
constexpr std::size_t colorWheelCount = 19;
constexpr int hslCurveCount = 6;

}  // namespace

std::string toneCurveXMPString(const std::vector<float>& points) {
    std::string text;
    // Testing i + 1 avoids subtracting from an unsigned size: an empty list writes nothing, and
    // five numbers give two points.
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        if (i > 0) text += ';';
        appendPoint(text, points[i], points[i + 1]);
    }
    return text;
}

std::optional<std::string> colorWheelsXMPString(const std::vector<double>& wheels) {
    if (wheels.size() < 16 || colorWheelsAreNeutral(wheels)) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < colorWheelCount; ++i) {
        if (i > 0) text += ',';
        // With 17 values, index 17 takes neutralRangeWidths[1], 0.22. The test for 16 values above
        // keeps i - 16 from wrapping below 0.
        appendFixed4(text, i < wheels.size() ? wheels[i] : neutralRangeWidths[i - 16]);
    }
    return text;
}

std::optional<std::string> hslCurvesXMPString(const std::vector<double>& curves) {
    if (hslCurvesAreNeutral(curves)) return std::nullopt;
    std::string text;
    // The same walk as the neutral test: a count rounded, negative or NaN read as 0, and never
    // more pairs than the list still holds.
    std::size_t position = 0;
    for (int curve = 0; curve < hslCurveCount && position < curves.size(); ++curve) {
        const double count = std::round(curves[position++]);
        const std::size_t pairsLeft = (curves.size() - position) / 2;
        std::size_t pairs = 0;
        // Compared as doubles before the cast, because converting a count too large for size_t is
        // undefined.
        if (count > 0) pairs = count >= static_cast<double>(pairsLeft) ? pairsLeft : static_cast<std::size_t>(count);
        if (pairs > 0) {
            // Curves without points are left out, so the separator depends on the text so far and
            // not on the curve number: curve 2 alone with (0.5, 0.7) gives "2:0.5000,0.7000".
            if (!text.empty()) text += ';';
            text += static_cast<char>('0' + curve);
            text += ':';
            for (std::size_t i = 0; i < pairs; ++i) {
                if (i > 0) text += '|';
                appendPoint(text, curves[position + 2 * i], curves[position + 2 * i + 1]);
            }
        }
        position += 2 * pairs;
    }
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace vt
