// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt::platform {

// Posted on the default centre, on the main thread and without object, each time the
// application becomes the active one (the Qt application posts it when its state turns
// active). Models that bring their state up to date on activation observe it.
inline constexpr const char* applicationDidBecomeActiveNotification = "VTApplicationDidBecomeActive";
// Posted by a window that became the key window, with the window as sender.
inline constexpr const char* windowDidBecomeKeyNotification = "VTWindowDidBecomeKey";

}  // namespace vt::platform
