// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/HSLCurves/PBHSLCurvePoint.h"
#include "Palettes/HSLCurves/ZUVEHSLCurveMode.h"
#include "Platform/Observable/Published.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vt {

// The HSL-curves palette's model: six curves of points, the shown mode and the selected
// point, shared by the palette's views and its shell. Point edits report live to the owner
// through the shell's callbacks, opening a gesture at the first; the view ends the gesture
// (settle) when its drag ends. Main thread only.
class ZUVEHSLCurvesVM {
public:
    struct Target {
        enum class Kind { adjustment, none, pixel };
        Kind kind = Kind::none;
        std::uint64_t adjustment = 0;  // only for `adjustment`
        bool operator==(const Target& o) const {
            return kind == o.kind && (kind != Kind::adjustment || adjustment == o.adjustment);
        }
    };
    using Callback = std::function<void()>;
    using LiveCallback = std::function<void(const std::vector<float>&)>;
    using Histograms = std::vector<std::vector<std::uint32_t>>;

    static ZUVEHSLCurvesVM& shared();
    ZUVEHSLCurvesVM();
    ZUVEHSLCurvesVM(const ZUVEHSLCurvesVM&) = delete;
    ZUVEHSLCurvesVM& operator=(const ZUVEHSLCurvesVM&) = delete;

    const platform::Published<ZUVEHSLCurveMode>& mode() const { return mode_; }
    // A different mode clears the selection; the same mode changes nothing.
    void setMode(ZUVEHSLCurveMode mode);
    [[nodiscard]] platform::Subscription observeMode(std::function<void(const ZUVEHSLCurveMode&)> observer) {
        return mode_.subscribe(std::move(observer));
    }
    platform::Published<HSLCurveSet> curves{HSLCurveSet(kHSLCurveModeCount)};
    platform::Published<std::optional<int>> selected;
    platform::Published<Histograms> histograms{Histograms(3, std::vector<std::uint32_t>(256, 0))};
    platform::Published<Histograms> histogramsBefore{Histograms(3, std::vector<std::uint32_t>(256, 0))};
    platform::Published<bool> hasLivePreview{false};
    platform::Published<Target> target;
    platform::Published<std::string> targetLabel;

    Callback onBeginGesture;
    LiveCallback onLiveChange;
    Callback onCommit;
    bool gestureOpen = false;

    // Point edits on the current mode's curve; coordinates are clamped to 0..1.
    int addPoint(double x, double y);
    void movePoint(int index, double x, double y);
    void removePoint(int index);
    // Each reset is one whole gesture: begin, one live change, commit.
    void resetCurve();
    void resetAll();
    void pushLiveChange();
    // Ends an open gesture: clears the flag and commits (the view's drag end, the shell).
    void settle();

    // The mode's curve as drawn: 256 samples of 0..1.
    std::vector<double> curveSamples(ZUVEHSLCurveMode mode) const;
    const std::vector<PBHSLCurvePoint>& currentCurve() const;

    // Binding to the owner.
    void attach(Callback begin, LiveCallback live, Callback commit);
    void load(std::span<const float> values);
    std::vector<float> currentValues() const;

private:
    std::vector<PBHSLCurvePoint>& mutableCurve(HSLCurveSet& all) const;
    platform::Published<ZUVEHSLCurveMode> mode_{ZUVEHSLCurveMode::hueVsHue};
};

// Stable sort by ascending x; equal x keep their order.
void sortPointsByX(std::vector<PBHSLCurvePoint>& points);

}  // namespace vt
