// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace vt {

// Brings the long-lived services up in a fixed order when launching finishes and reacts to
// termination, reopening and Select All. Window work is handed to the Qt layer through the
// on… callbacks, so this order can be exercised without a display.
class AppDelegate {
public:
    // Step 21: give the application its dark appearance.
    std::function<void()> onSetDarkAppearance;
    // Step 22 (queued): resize the first main-capable window to its screen's visible frame.
    std::function<void()> onResizeFirstWindow;
    // Reopen: bring every window forward (true) or only the first one (false).
    std::function<void(bool allWindows)> onBringWindowsForward;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Returns true always; brings every window forward when some are visible, else the first.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool applicationShouldOpenUntitledFile() const { return false; }
    // Posts "SelectAllImages" without object or user info.
    void selectAll();
};

}  // namespace vt
