// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/ThermalState.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace vt::platform {

namespace fs = std::filesystem;

namespace {

// How far below the first throttling point a zone already counts as warm, in millidegrees.
constexpr long long kFairMargin = 10'000;

// Gives nothing when the file cannot be opened or is empty, while a blank first line gives an
// empty string. Trailing blanks and carriage returns go, so callers can compare whole words.
std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

// The whole line must be one number: "45000" reads as 45000, while "45000 C", an empty line or an
// overflowing value gives nothing.
std::optional<long long> readMillidegrees(const fs::path& file) {
    const auto text = firstLine(file);
    if (!text) return std::nullopt;
    long long value = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Finds the zone's lowest passive and lowest hot or critical trip points, then tests the
// temperature from the worst state down. With passive at 85000 and critical at 100000, a reading
// of 100000 is critical, 85000 serious, 75000 fair and 74999 nominal.
ThermalState zoneState(const fs::path& zone) {
    if (firstLine(zone / "mode") == "disabled") return ThermalState::nominal;
    const auto temp = readMillidegrees(zone / "temp");
    if (!temp) return ThermalState::nominal;

    // The largest value stands for "no such trip point": std::min replaces it with the first real
    // reading, and the tests after the loop skip it.
    constexpr long long none = std::numeric_limits<long long>::max();
    long long passive = none;
    long long critical = none;
    std::error_code ec;
    // The error_code forms end the loop on a failure instead of throwing, and what was gathered so
    // far still counts.
    for (fs::directory_iterator it(zone, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        constexpr std::string_view prefix = "trip_point_";
        constexpr std::string_view suffix = "_type";
        // The length test keeps prefix and suffix from overlapping and requires an index between
        // them. The matching temperature file swaps the suffix: "trip_point_0_type" leads to
        // "trip_point_0_temp".
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const auto type = firstLine(it->path());
        const auto tripTemp =
            readMillidegrees(zone / (name.substr(0, name.size() - suffix.size()) + "_temp"));
        // Drivers report unused trip points as 0 or below.
        if (!type || !tripTemp || *tripTemp <= 0) continue;
        if (*type == "passive")
            passive = std::min(passive, *tripTemp);
        else if (*type == "hot" || *type == "critical")
            critical = std::min(critical, *tripTemp);
    }
    // Tested before passive, so a zone past both points reports the worse state.
    if (critical != none && *temp >= critical) return ThermalState::critical;
    if (passive != none && *temp >= passive) return ThermalState::serious;
    const long long first = std::min(passive, critical);
    if (first != none && *temp >= first - kFairMargin) return ThermalState::fair;
    return ThermalState::nominal;
}

}  // namespace

std::string_view thermalStateName(ThermalState state) {
    switch (state) {
    case ThermalState::nominal: return "nominal";
    case ThermalState::fair: return "fair";
    case ThermalState::serious: return "serious";
    case ThermalState::critical: return "critical";
    }
    return "nominal";
}

ThermalState readThermalState(const fs::path& root) {
    ThermalState worst = ThermalState::nominal;
    std::error_code ec;
    for (fs::directory_iterator it(root / "sys/class/thermal", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("thermal_zone", 0) != 0) continue;
        // std::max relies on the enumerators being declared from coolest to hottest.
        worst = std::max(worst, zoneState(it->path()));
    }
    return worst;
}

bool readLowPowerModeEnabled(const fs::path& root) {
    // An unreadable file gives an empty optional, which equals no string, so the check moves on to
    // the daemon's saved state.
    if (firstLine(root / "sys/firmware/acpi/platform_profile") == "low-power") return true;
    std::ifstream state(root / "var/lib/power-profiles-daemon/state.ini");
    std::string line;
    while (std::getline(state, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line == "Profile=power-saver") return true;
    }
    return false;
}

}  // namespace vt::platform
