// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt {

class ZUVEHSLCurvesVM;

// The commands of the HSL-curves palette's controls row on the shared view model: numeric
// entry of the selected point (hue inputs in degrees that wrap, the hue rotation in degrees
// around 0, the other outputs as gains around 1), quick points, delete and the neutral test of
// the Reset button. Each command that edits is one whole gesture. Main thread only.
class HSLCurvePointEntry {
public:
    explicit HSLCurvePointEntry(ZUVEHSLCurvesVM& vm) : vm_(vm) {}

    // The selected point's input and output as the fields show them ("%.2f"), or empty
    // texts with nothing selected.
    std::string inputText() const;
    std::string outputText() const;

    // Typed texts; "," counts as the decimal point. Text that is not wholly a number, or no
    // selected point, changes nothing.
    void commitInput(std::string_view typed);
    void commitOutput(std::string_view typed);

    void addQuickPoint(double x);
    void deleteSelected();
    // Every point of every curve has an output within 0.0005 of 0.5 (no points too).
    bool allCurvesNeutral() const;

    // A finite number spelled with "." or ",", nothing else around it.
    static std::optional<double> parseNumber(std::string_view typed);

private:
    void closeGesture();

    ZUVEHSLCurvesVM& vm_;
};

}  // namespace vt
