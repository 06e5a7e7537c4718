// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/DevelopXMPValues.h"

#include "Metadata/Text/CLocaleNumbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace vt {

namespace {

// Splits at every separator, dropping empty pieces.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    // The pieces are views into the caller's text and are valid only as long as that text is.
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        auto at = text.find(separator);
        std::string_view piece = text.substr(0, at);
        if (!piece.empty()) pieces.push_back(piece);
        // The last piece has no separator after it. Going on would add 1 to npos, which wraps to
        // 0, so nothing would be removed and the loop would not end.
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return pieces;
}

// A piece that does not parse is skipped without a sign, so callers judge the text by how many
// numbers come back.
std::vector<float> floatsOf(std::string_view text) {
    std::vector<float> numbers;
    for (auto piece : splitDroppingEmpty(text, ',')) {
        if (auto value = parseCFloat(piece)) numbers.push_back(*value);
    }
    return numbers;
}

float unitClamped(float value) {
    // std::clamp would hand a NaN back, since comparisons with it are false, so it becomes 0
    // first.
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0f, 1.0f);
}

double value(const std::optional<double>& field) { return field.value_or(0); }
double value(const std::optional<std::int64_t>& field) { return field ? static_cast<double>(*field) : 0; }

// A newer field that is present wins even when it holds 0. The result refers to one of the
// arguments, so both must outlive its use.
template <class T>
const std::optional<T>& preferred(const std::optional<T>& newer, const std::optional<T>& older) {
    return newer ? newer : older;
}

constexpr std::array<double, 3> kValuesNeutralRangeWidths = {0.12, 0.22, 0.22};
constexpr std::size_t kValuesColorWheelCount = 19;
constexpr int kValuesHSLCurveCount = 6;

}  // namespace

std::vector<double> developSliderValues(const CameraRawSettings& s) {
    return {
        value(preferred(s.exposure2012, s.exposure)),
        value(s.temperature),
        value(s.tint),
        value(preferred(s.contrast2012, s.contrast)),
        // The older Shadows (processes 2003 and 2010) sets the black clip, darker as it
        // grows, not this lift: it has no slider of its own here.
        value(s.shadows2012),
        value(s.saturation),
        value(s.saturationSmart),
        value(s.saturationLab),
        value(s.vibrance),
        value(s.density),
        value(s.densitySmart),
        value(s.grainAmount),
    };
}

RawCropRect normalizedCrop(const CameraRawSettings& s) {
    if (!s.hasCrop || !s.cropLeft || !s.cropTop || !s.cropRight || !s.cropBottom) return {};
    RawCropRect crop{static_cast<float>(*s.cropLeft), static_cast<float>(*s.cropTop),
                     static_cast<float>(*s.cropRight), static_cast<float>(*s.cropBottom)};
    // The edges are tested after narrowing to float, so the test judges the very values that are
    // returned. Left 0.2 with right 0.2005 is too narrow and gives the full frame, not a widened
    // crop.
    return cropIsAcceptable(crop) ? crop : RawCropRect{};
}

bool cropIsAcceptable(const RawCropRect& crop) {
    // Written so that a not-a-number edge fails the test.
    return crop.left >= 0 && crop.top >= 0 && crop.right <= 1 && crop.bottom <= 1 &&
           crop.right - crop.left > 0.001f && crop.bottom - crop.top > 0.001f;
}

std::optional<std::vector<float>> toneCurvePointsFromXMP(const CameraRawSettings& s) {
    if (!s.pbCurve || s.pbCurve->empty()) return std::nullopt;
    std::string_view text = *s.pbCurve;
    std::vector<float> points;
    // One ";" is enough to choose the point form, and there is no way back to the five levels:
    // "0,0;" holds a single point and gives nothing.
    if (text.find(';') != std::string_view::npos) {
        for (auto piece : splitDroppingEmpty(text, ';')) {
            auto numbers = floatsOf(piece);
            // One malformed pair drops the whole curve, whereas the HSL reader below skips just
            // the pair.
            if (numbers.size() != 2) return std::nullopt;
            points.push_back(unitClamped(numbers[0]));
            points.push_back(unitClamped(numbers[1]));
        }
        if (points.size() < 4) return std::nullopt;
        return points;
    }
    // The older form: five levels at fixed positions.
    auto levels = floatsOf(text);
    if (levels.size() != 5) return std::nullopt;
    constexpr std::array<float, 5> positions = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    // The levels 0, 0.2, 0.5, 0.8, 1 become the points (0, 0), (0.25, 0.2), (0.5, 0.5), (0.75,
    // 0.8), (1, 1).
    for (std::size_t i = 0; i < levels.size(); ++i) {
        points.push_back(positions[i]);
        points.push_back(unitClamped(levels[i]));
    }
    return points;
}

std::optional<std::vector<double>> colorWheelsValuesFromXMP(const CameraRawSettings& s) {
    if (!s.pbColorWheels || s.pbColorWheels->empty()) return std::nullopt;
    std::vector<double> values;
    for (auto piece : splitDroppingEmpty(*s.pbColorWheels, ',')) {
        // These values reach the renderer unclamped: a non-finite one is treated as unreadable.
        auto number = parseCDouble(piece);
        if (number && std::isfinite(*number)) values.push_back(*number);
    }
    if (values.size() < 16) return std::nullopt;
    // With 17 values the loop adds widths 1 and 2, for places 17 and 18. The test for 16 above
    // keeps i - 16 from wrapping, and a list of 19 or more skips the loop.
    for (std::size_t i = values.size(); i < kValuesColorWheelCount; ++i) values.push_back(kValuesNeutralRangeWidths[i - 16]);
    // Changes only a list longer than 19, whose extra values are cut.
    values.resize(kValuesColorWheelCount);
    return values;
}

std::optional<std::vector<double>> hslCurvesValuesFromXMP(const CameraRawSettings& s) {
    if (!s.pbHSLCurves || s.pbHSLCurves->empty()) return std::nullopt;
    // One slot per curve, empty at first. Entries may come in any order, and a curve that the text
    // leaves out still gets its count of 0 in the flat list, so the curves after it keep their
    // places.
    std::array<std::vector<double>, kValuesHSLCurveCount> curves;
    for (auto entry : splitDroppingEmpty(*s.pbHSLCurves, ';')) {
        // Split at the first ":" that ends a non-empty part; leading colons give empty parts,
        // which are dropped.
        auto start = entry.find_first_not_of(':');
        if (start == std::string_view::npos) continue;
        // "::2:0.5,0.7" becomes "2:0.5,0.7", which is read as index 2 with one point.
        entry.remove_prefix(start);
        auto colon = entry.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view indexText = entry.substr(0, colon);
        std::string_view pointsText = entry.substr(colon + 1);
        if (pointsText.empty()) continue;
        auto index = parseDecimalInteger(indexText);
        // The range is tested while the index is still signed, before it is cast and used to reach
        // into the array.
        if (!index || *index < 0 || *index >= kValuesHSLCurveCount) continue;
        std::vector<double> points;
        for (auto point : splitDroppingEmpty(pointsText, '|')) {
            std::vector<double> numbers;
            for (auto part : splitDroppingEmpty(point, ',')) {
                // Clamping settles infinities; a not-a-number has no place on the curve.
                auto number = parseCDouble(part);
                if (number && !std::isnan(*number)) numbers.push_back(*number);
            }
            // Only this point is dropped; the others of the curve stay.
            if (numbers.size() != 2) continue;
            points.push_back(std::clamp(numbers[0], 0.0, 1.0));
            points.push_back(std::clamp(numbers[1], 0.0, 1.0));
        }
        // A repeated index replaces the earlier curve, even with an empty one when none of its
        // points could be read.
        curves[static_cast<std::size_t>(*index)] = std::move(points);
    }
    std::vector<double> flat;
    for (const auto& curve : curves) {
        // x and y are added together, so half the size is the number of points. A curve with
        // (0.25, 0.5) and (0.75, 0.6) is written as 2, 0.25, 0.5, 0.75, 0.6.
        flat.push_back(static_cast<double>(curve.size() / 2));
        flat.insert(flat.end(), curve.begin(), curve.end());
    }
    // The writer applies the same test, so curves that lie on the 0.5 line are absent in both
    // directions.
    if (hslCurvesAreNeutral(flat)) return std::nullopt;
    return flat;
}

// Follows the flat list by its counts: each count tells how many pairs to pass before the next
// one. Only y is compared, so moving a point along x leaves a curve neutral. An empty list is
// neutral.
bool hslCurvesAreNeutral(const std::vector<double>& curves) {
    std::size_t position = 0;
    for (int curve = 0; curve < kValuesHSLCurveCount && position < curves.size(); ++curve) {
        double count = std::round(curves[position++]);
        // `position` is already past the count here. The division rounds down, so a lone number at
        // the end is not taken for a pair.
        std::size_t pairsLeft = (curves.size() - position) / 2;
        // A count that is not a number or is negative reads as 0; a huge one as what is left.
        std::size_t pairs = 0;
        // Compared as doubles first, because casting a value beyond the range of size_t is
        // undefined.
        if (count > 0) pairs = count >= static_cast<double>(pairsLeft) ? pairsLeft : static_cast<std::size_t>(count);
        for (std::size_t i = 0; i < pairs; ++i) {
            double y = curves[position + 2 * i + 1];
            if (std::fabs(y - 0.5) > 0.0005) return false;
        }
        // Steps by the pairs that are really there and not by the stated count, so `position`
        // cannot pass the end of the list.
        position += 2 * pairs;
    }
    return true;
}

bool isDefaultProfileName(const std::optional<std::string>& name) {
    return !name || name->empty() || *name == "sRGB (default)" || *name == "sRGB (predefinito)" ||
           *name == "Embedded";
}

}  // namespace vt
