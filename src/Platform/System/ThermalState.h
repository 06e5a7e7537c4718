// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string_view>

namespace vt::platform {

// How hot the machine runs, from cool to about to shut down.
enum class ThermalState { nominal, fair, serious, critical };

std::string_view thermalStateName(ThermalState state);

// The worst state of the thermal zones under `root`/sys/class/thermal, each zone's
// temperature read against its own trip points: at or above a "critical" or "hot" trip
// point is critical, at or above a "passive" one (the kernel throttles) serious, within
// 10 °C below the lowest of these fair. Zones that are disabled, unreadable or have no such
// trip point count as nominal, and so does a machine that tells nothing.
ThermalState readThermalState(const std::filesystem::path& root = "/");

// Power saving is on when the firmware's platform profile is "low-power" or the
// power-profiles-daemon's saved profile is "power-saver"; off when neither says so.
bool readLowPowerModeEnabled(const std::filesystem::path& root = "/");

}  // namespace vt::platform
