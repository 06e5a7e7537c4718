// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/Clock.h"

#include <chrono>
#include <optional>

namespace vt {

// Whether the user is zooming: less than a second since the last change of the cell side.
// While that holds the grid asks the host for nothing and installs nothing, as the size the
// cells want changes every frame.
class InteractionGate {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr double kInteractionSeconds = 1.0;
    // The resume check comes this much after the second is up, so that it finds it over.
    static constexpr double kResumeSlackSeconds = 0.02;
    static constexpr double kShortestResumeDelaySeconds = 0.05;

    void note(TimePoint now) { lastInteraction_ = now; }
    bool isInteracting(TimePoint now) const;
    // When to check again whether the interaction is over: 1.02 s after the last one, but
    // no sooner than 0.05 s from now.
    platform::Duration resumeDelay(TimePoint now) const;

private:
    std::optional<TimePoint> lastInteraction_;
};

}  // namespace vt
