// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/XMPDataSummary.h"

#include "Platform/Foundation/NumberText.h"
#include "Platform/Text/UTF8Prefix.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace vt {

namespace {

// Turns Camera Raw settings and sidecar text into the strings, chips and bar geometry that the XMP
// data tab displays. These are free functions without shared state: the result depends on the
// arguments alone. developSummaryRows() divides a setting by its scale to get a bar value, and
// developBarSpan() later maps such a value to a position in pixels. Settings that are missing are
// left out, except in the footer, which prints a dash.
std::string signedInteger(std::int64_t value) { return (value < 0 ? "" : "+") + std::to_string(value); }

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

// Counts the pieces between separators. "a;b;" gives 3, or 2 with skipEmpty; an empty string gives
// 1, or 0 with skipEmpty.
std::size_t countParts(const std::string& s, char separator, bool skipEmpty) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = s.find(separator, start);
        const std::size_t length = (end == std::string::npos ? s.size() : end) - start;
        if (!skipEmpty || length > 0) ++count;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return count;
}

// Needs a non-empty part: an empty one would match at the same place forever.
std::string removeAll(std::string s, const std::string& part) {
    for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at)) s.erase(at, part.size());
    return s;
}

}  // namespace

std::vector<DevelopSummaryRow> developSummaryRows(const CameraRawSettings& s) {
    std::vector<DevelopSummaryRow> rows;
    const auto addDouble = [&](const char* label, std::optional<double> v, const char* suffix, int decimals,
                               double scale) {
        // Zero counts as unset, so an untouched slider gets no row.
        if (!v || *v == 0) return;
        // The bar is not limited here: exposure +1.5 over 5 gives 0.3, but +6 gives 1.2, which
        // developBarSpan() clamps.
        rows.push_back({label, platform::signedFixedDecimalText(*v, decimals) + suffix, *v / scale});
    };
    const auto addInteger = [&](const char* label, std::optional<std::int64_t> v, double scale) {
        if (!v || *v == 0) return;
        rows.push_back({label, signedInteger(*v), double(*v) / scale});
    };
    // The 2012 value wins whenever it is there, even at 0 beside an older non-zero one.
    addDouble("Exposure", s.exposure2012 ? s.exposure2012 : s.exposure, " EV", 2, 5);
    addDouble("Contrast", s.contrast2012 ? s.contrast2012 : s.contrast, "", 0, 100);
    addDouble("Shadows", s.shadows2012, "", 0, 100);
    // Temperature is an absolute value with no neutral zero, so it has neither a sign nor a bar.
    if (s.temperature) rows.push_back({"Temperature", std::to_string(*s.temperature) + " K", std::nullopt});
    addInteger("Tint", s.tint, 150);
    addInteger("Saturation", s.saturation, 100);
    addInteger("Vibrance", s.vibrance, 100);
    addInteger("Smart sat.", s.saturationSmart, 100);
    addInteger("Lab sat.", s.saturationLab, 100);
    // Angles under 0.01 are dropped, as two decimals could hardly show them.
    if (s.pbStraighten && std::fabs(*s.pbStraighten) >= 0.01) {
        rows.push_back({"Straighten", platform::signedFixedDecimalText(*s.pbStraighten, 2) + "°", std::nullopt});
    }
    // All four edges are needed, since the optionals are dereferenced below. They are fractions of
    // the frame: top 0.1, bottom 0.9, left 0 and right 0.5 give 0.8 * 0.5 * 100, "40% of frame".
    // Reversed edges count as 0 instead of giving a negative area.
    if (s.hasCrop && s.cropTop && s.cropLeft && s.cropBottom && s.cropRight) {
        const double area =
            std::max(*s.cropBottom - *s.cropTop, 0.0) * std::max(*s.cropRight - *s.cropLeft, 0.0) * 100;
        rows.push_back({"Crop", platform::fixedDecimalText(area, 0) + "% of frame", std::nullopt});
    }
    return rows;
}

std::vector<LookChip> lookChips(const CameraRawSettings& s) {
    std::vector<LookChip> chips;
    if (nonEmpty(s.pbCurve)) {
        // Both separators are counted and the larger result wins. "0,0;128,140;255,255" has 3
        // parts at semicolons but only 4 / 2 = 2 by commas; the flat list "0,0,128,140,255,255"
        // has 1 and 6 / 2 = 3. Both read "3 points".
        const std::size_t pairs = countParts(*s.pbCurve, ';', true);
        const std::size_t numbers = countParts(*s.pbCurve, ',', false) / 2;
        chips.push_back({"CURVE", std::to_string(std::max(pairs, numbers)) + " points", true});
    }
    if (nonEmpty(s.lutName) || nonEmpty(s.lutPath)) {
        // The path is dereferenced only when the name is empty, and the test above then guarantees
        // that a path is there.
        const std::string value = nonEmpty(s.lutName)
                                      ? *s.lutName
                                      : removeAll(std::filesystem::path(*s.lutPath).filename().string(), ".cube");
        // A missing enabled flag counts as on; the chips below follow the same rule.
        chips.push_back({"LUT", value, s.lutEnabled.value_or(true)});
    }
    if (nonEmpty(s.ofxPlugin)) {
        // Keeps what follows the last dot: "org.sample.Glow" becomes "Glow".
        const std::size_t dot = s.ofxPlugin->rfind('.');
        chips.push_back({"OFX", dot == std::string::npos ? *s.ofxPlugin : s.ofxPlugin->substr(dot + 1),
                         s.ofxEnabled.value_or(true)});
    }
    if (nonEmpty(s.pbColorWheels)) chips.push_back({"WHEELS", "on", s.wheelsEnabled.value_or(true)});
    if (nonEmpty(s.pbHSLCurves)) chips.push_back({"HSL", "on", s.hslEnabled.value_or(true)});
    return chips;
}

std::optional<std::string> ratingStars(std::optional<std::int64_t> rating) {
    if (!rating || *rating < 1) return std::nullopt;
    const std::int64_t filled = std::min<std::int64_t>(*rating, 5);
    std::string stars;
    for (std::int64_t i = 0; i < 5; ++i) stars += i < filled ? "★" : "☆";
    return stars;
}

std::size_t rawXMLLineCount(const std::string& xml) { return countParts(xml, '\n', false); }

std::string displayedRawXML(const std::string& xml, std::size_t cap) {
    if (xml.size() <= cap) return xml;
    // With a cap of 100, a line feed at byte 80 cuts there. One at byte 40 is under half the cap
    // and would hide too much, so the cut falls back to the longest whole UTF-8 prefix.
    std::size_t cut = xml.rfind('\n', cap);
    if (cut == std::string::npos || cut < cap / 2) {
        cut = platform::utf8Prefix(xml, cap).size();
    }
    return xml.substr(0, cut) + "\n… (" + std::to_string(xml.size() - cut) + " more bytes not shown)";
}

std::string xmpFooterText(const CameraRawSettings& s) {
    return "Adobe: Version " + s.version.value_or("—") + " · Process " + s.processVersion.value_or("—");
}

std::pair<double, double> developBarSpan(double bar, double width) {
    // NaN and infinity become an empty bar at the centre, as clamp cannot handle NaN.
    const double v = std::isfinite(bar) ? std::clamp(bar, -1.0, 1.0) : 0.0;
    const double half = width / 2;
    // Bars grow from the middle: at width 200, 0.3 gives (100, 30) and -0.5 gives (50, 50).
    return {v >= 0 ? half : half + v * half, std::fabs(v) * half};
}

}  // namespace vt
