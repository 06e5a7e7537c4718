// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Thumbnails/InteractionGate.h"

#include <algorithm>

namespace vt {

// Tells from the time of the last noted change whether a zoom is still going on and when to look
// again; until a change is noted there is no zoom.
bool InteractionGate::isInteracting(TimePoint now) const {
    return lastInteraction_ && platform::Duration(now - *lastInteraction_).count() < kInteractionSeconds;
}

// At 0.3 s after the last change this gives 0.72 s; from 1 s on, or with no change noted, it gives
// the shortest delay, 0.05 s.
platform::Duration InteractionGate::resumeDelay(TimePoint now) const {
    const double sinceLast =
        lastInteraction_ ? platform::Duration(now - *lastInteraction_).count() : kInteractionSeconds;
    return platform::Duration(
        std::max(kInteractionSeconds + kResumeSlackSeconds - sinceLast, kShortestResumeDelaySeconds));
}

}  // namespace vt
