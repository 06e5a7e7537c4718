// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/ColorWheels/ColorWheelValueCodec.h"
#include "Palettes/Kit/PendingWork.h"
#include "Platform/Observable/Published.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vt {

// The colour-grading palette's model: four wheels and three tonal ranges, shared by the
// palette's views and its shell. It never talks to an edit view: a run of edits becomes one
// gesture reported through three callbacks (begin, each live change, one commit 0.22 s after
// the last edit), and the owner reloads it with `load`. Main thread only.
class ZUVEColorWheelsVM {
public:
    struct Wheel {
        double x = 0;
        double y = 0;
        double luma = 0;
        double exp = 0;  // kept with the wheel, never exported
        double sat = 1;
        bool operator==(const Wheel&) const = default;
    };
    static constexpr int kWheelCount = 4;
    static constexpr double kCommitDelay = 0.22;  // seconds after the last edit of a gesture

    using Callback = std::function<void()>;
    using LiveCallback = std::function<void(const std::vector<float>&)>;

    static ZUVEColorWheelsVM& shared();
    ZUVEColorWheelsVM();
    ZUVEColorWheelsVM(const ZUVEColorWheelsVM&) = delete;
    ZUVEColorWheelsVM& operator=(const ZUVEColorWheelsVM&) = delete;

    platform::Published<std::vector<Wheel>> wheels{std::vector<Wheel>(kWheelCount)};
    platform::Published<std::vector<double>> range{std::vector<double>(kDefaultWheelRanges.begin(),
                                                                       kDefaultWheelRanges.end())};
    // Global controls the palette offers no control for; only resetAll and isNeutral use them.
    double temp = 0, tint = 0, hue = 0, contrast = 1, pivot = 0, blackOfs = 0;
    platform::Published<int> activeWheel{3};
    platform::Published<bool> isPhoto{false};
    platform::Published<bool> canApply{false};
    platform::Published<bool> chromaEnabled{false};
    platform::Published<std::string> layerName;
    platform::Published<std::string> statusNote;

    Callback onBeginGesture;
    LiveCallback onLiveChange;
    Callback onCommit;
    bool gestureOpen = false;
    bool commitPending() const { return commitTask_.isPending(); }

    // Installs the owner's callbacks (after committing an open gesture to the old owner).
    void attach(Callback begin, LiveCallback live, Callback commit);
    // Cancels the delayed commit and commits an open gesture now.
    void flush();
    // The owner's values, unless a gesture is open.
    void load(std::span<const float> values);
    ColorWheelValues currentValues() const;
    bool isNeutral() const;
    // Reports the values after an edit: opens a gesture when none is open, writes live and
    // restarts the commit delay. Nothing happens with no owner attached.
    void pushLiveChange();
    void resetAll();
    void resetWheel(int index);

    // Replaces one wheel / one range element (helpers for the views' edits).
    void setWheel(int index, const Wheel& wheel);
    void setRangeElement(int index, double value);

private:
    void commitNow();
    PendingWork commitTask_;
};

}  // namespace vt
