// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt::platform {

// The window computing frames the user drives (an edit view developing its preview while a
// slider is dragged). Each frame takes every processor for a few milliseconds; beside other
// work that keeps them all busy, the frame's threads get only their share of them, and the
// program's own background work would take a third of what the frame could have. While such
// frames come, that work starts at a lower priority instead (it keeps running on what the
// frames leave), and goes back to its own once they stop.

// From the main thread, after a frame that computed its pixels. Any thread may call it.
void noteWindowFrameWork();

// True while frames are coming: the last one was noted less than windowFrameWorkLinger ago.
bool windowFrameWorkUnderWay();

// Longer than the pause between two frames of a slow drag.
inline constexpr double windowFrameWorkLinger = 0.5;  // seconds

}  // namespace vt::platform
