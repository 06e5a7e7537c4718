// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt::platform {

// Posted on the default centre, on the main thread and without object, each time the
// application becomes the active one (the Qt application posts it when its state turns
// active). Models that bring their state up to date on activation observe it.
inline constexpr const char* applicationDidBecomeActiveNotification = "VTApplicationDidBecomeActive";

}  // namespace vt::platform
