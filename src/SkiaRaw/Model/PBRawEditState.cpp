// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/PBRawEditState.h"

#include "Develop/Core/DevelopSliders.h"
#include "Platform/Foundation/NumberText.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Turns the edit state into the texts of the panel and status box, and pointer positions on a
// slider track into slider values. Slider ranges, defaults and decimals come from the shared
// slider table, which is indexed without a bounds check, so callers must pass a valid slider
// number. Rounding sends halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3, and both
// directions of a slider behave alike. The functions keep no state and work only from their
// arguments and that table.
double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

std::string countText(int n, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? one : many);
}

}  // namespace

std::string pbSliderValueText(int slider, float value) {
    const DevelopSlider& s = pbDevelopSliderTable()[static_cast<std::size_t>(slider)];
    // Zero is handled first so that it carries no sign: two decimals give "0.00", none give "0".
    if (std::fabs(value) < 0.0001f) return s.decimals > 0 ? "0." + std::string(static_cast<std::size_t>(s.decimals), '0') : "0";
    if (s.decimals <= 0) {
        const long long r = static_cast<long long>(roundHalfAway(value));
        // Only the plus is added, as to_string writes the minus itself: 12.4 gives "+12" and -12.5
        // gives "-13".
        return (r >= 0 ? "+" : "") + std::to_string(r);
    }
    return platform::signedFixedDecimalText(value, s.decimals);
}

float pbValueForSlider(int slider, float x, const PBRawRect& track) {
    const DevelopSlider& s = pbDevelopSliderTable()[static_cast<std::size_t>(slider)];
    // Positions beyond the track give its end values. The width counts as at least 1, so an empty
    // track does not divide by zero.
    const float t = std::clamp((x - track.left) / std::max(track.right - track.left, 1.0f), 0.0f, 1.0f);
    float v = s.minimum + t * (s.maximum - s.minimum);
    // The snap reaches 1.5% of the range to each side: from -100 to 100, values less than 3 from
    // the default become the default.
    if (std::fabs(v - s.defaultValue) < 0.015f * (s.maximum - s.minimum)) v = s.defaultValue;
    if (s.decimals <= 0) return static_cast<float>(roundHalfAway(v));
    return static_cast<float>(roundHalfAway(v * 100.0) / 100.0);
}

float pbFineValueForSlider(int slider, float anchorValue, float anchorX, float x, const PBRawRect& track) {
    const DevelopSlider& s = pbDevelopSliderTable()[static_cast<std::size_t>(slider)];
    const float perPoint = (s.maximum - s.minimum) / std::max(track.right - track.left, 1.0f) * kSliderFineRate;
    // Works from the anchor, not the last value, so rounding does not add up over a drag. With a
    // range of 200 on a 200-point track, 30 points move the value by 3.
    const float v = std::clamp(anchorValue + (x - anchorX) * perPoint, s.minimum, s.maximum);
    if (s.decimals <= 0) return static_cast<float>(roundHalfAway(v));
    return static_cast<float>(roundHalfAway(v * 100.0) / 100.0);
}

std::string pbColorGradingSummary(const PBColorWheels& w) {
    int n = 0;
    // A wheel counts when x, y or luma is off 0, or saturation is off 1.
    for (int i = 0; i < 4; ++i)
        if (std::fabs(w.x[i]) > 0.0001f || std::fabs(w.y[i]) > 0.0001f || std::fabs(w.luma[i]) > 0.0001f ||
            std::fabs(w.sat[i] - 1) > 0.0001f)
            ++n;
    return n == 0 ? "Open…" : countText(n, " wheel", " wheels");
}

// The list holds up to six runs, each a point count followed by that many x, y pairs. For {2, .1,
// .2, .3, .4, 0, 1, .5, .6} the runs have 2, 0 and 1 points, which gives "2 curves".
std::string pbHSLCurvesSummary(const std::vector<float>& list, bool hslOn) {
    int n = 0;
    std::size_t i = 0;
    for (int curve = 0; curve < 6 && i < list.size(); ++curve) {
        double c = roundHalfAway(list[i++]);
        // Written as a negation so that NaN, like a negative count, becomes 0.
        if (!(c > 0)) c = 0;
        const std::size_t pairs = (list.size() - i) / 2;
        // The cap keeps a huge or infinite count convertible, and a list that ends early yields
        // only the pairs it has.
        const std::size_t points = std::min(static_cast<std::size_t>(std::min(c, 1e9)), pairs);
        if (points > 0) ++n;
        i += points * 2;
    }
    return hslOn && n > 0 ? countText(n, " curve", " curves") : "Open…";
}

std::string pbHeaderPresetLabel(const std::string& presetName) {
    return "Preset: " + (presetName.empty() ? std::string("—") : presetName);
}

std::string pbLUTDomainText(int domain) {
    static const char* const kNames[] = {"sRGB", "Linear", "Log", "ACEScct"};
    return std::string("LUT domain: ") + (domain >= 0 && domain <= 3 ? kNames[domain] : "sRGB");
}

// Later tests replace earlier text, so saving wins over crop rotation, crop mode and the status.
// The image line appears only when all of those left the text empty.
std::string pbStatusBoxText(const PBRawEditState& s) {
    std::string text = s.status;
    if (s.cropMode && !s.saving) text = "Crop — drag the rect, Return applies, Esc cancels";
    if (s.cropMode && s.cropRotating && !s.saving)
        text = "Rotate " + platform::fixedDecimalText(s.cropRotationTotalDeg, 1) + "°";
    // A progress below 0, such as the initial -1, shows as 0%.
    if (s.saving)
        text = "Saving… " + std::to_string(static_cast<int>(roundHalfAway(std::max(s.saveProgress, 0.0f) * 100))) + "%";
    if (text.empty() && s.imageWidth > 0) {
        const int w = s.haveFullRaster ? s.fullRasterW : s.imageWidth;
        const int h = s.haveFullRaster ? s.fullRasterH : s.imageHeight;
        text = std::to_string(w) + " × " + std::to_string(h);
        if (!s.cameraLine.empty()) text += "   •   " + s.cameraLine;
        if (!s.probePixel.empty()) text += "   •   " + s.probePixel;
        if (s.deepColorActive) text += s.edrActive ? "   •   10-bit P3 HDR" : "   •   10-bit P3";
    }
    return text;
}

}  // namespace vt
