// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/ThermalState.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>

namespace vt::platform {
namespace {

namespace fs = std::filesystem;

// A thermal zone under a fake root: its temperature and trip points (type → millidegrees).
void writeZone(const fs::path& root, int index, const std::string& temp,
               const std::vector<std::pair<std::string, std::string>>& trips, const std::string& mode = "enabled") {
    // The same layout as the kernel's sysfs, so the reader needs only another root to work on
    // these files.
    const fs::path zone = root / "sys/class/thermal" / ("thermal_zone" + std::to_string(index));
    test::writeFile(zone / "temp", temp + "\n");
    test::writeFile(zone / "mode", mode + "\n");
    test::writeFile(zone / "type", "x86_pkg_temp\n");
    // Type and temperature of a trip point are separate files tied by their number: the first pair
    // becomes trip_point_0_type and trip_point_0_temp.
    for (std::size_t i = 0; i < trips.size(); ++i) {
        test::writeFile(zone / ("trip_point_" + std::to_string(i) + "_type"), trips[i].first + "\n");
        test::writeFile(zone / ("trip_point_" + std::to_string(i) + "_temp"), trips[i].second + "\n");
    }
}

TEST(ThermalState, ZoneTemperatureAgainstItsTripPoints) {
    const std::vector<std::pair<std::string, std::string>> trips = {
        {"active", "45000"}, {"passive", "95000"}, {"hot", "100000"}, {"critical", "105000"}};
    struct Case {
        std::string temp;
        ThermalState expected;
    };
    // The state follows the highest step reached. With passive at 95000, fair starts 10000
    // millidegrees (10 °C) below it: 84999 is nominal, 85000 fair. Reaching passive itself is
    // serious, reaching hot is already critical, and a temperature that is no number counts as
    // nominal.
    const std::vector<Case> cases = {
        {"50000", ThermalState::nominal},  // above an active trip point only: fans, no heat
        {"84999", ThermalState::nominal},  {"85000", ThermalState::fair},
        {"95000", ThermalState::serious},  {"100000", ThermalState::critical},
        {"120000", ThermalState::critical}, {"garbage", ThermalState::nominal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temp);
        // A fresh root for each case, so that no zone of an earlier one is read along.
        test::TempDir root;
        writeZone(root.path(), 0, c.temp, trips);
        EXPECT_EQ(readThermalState(root.path()), c.expected);
    }
}

TEST(ThermalState, WorstZoneCountsAndSilentMachinesAreNominal) {
    test::TempDir root;
    EXPECT_EQ(readThermalState(root.path()), ThermalState::nominal);  // no thermal folder at all

    // These three zones are hot but must not count, each for another reason. They stay in place
    // for the checks below, where a zone wrongly counted could hide behind a worse one, so they
    // are checked alone first.
    writeZone(root.path(), 0, "99000", {});                              // no trip points
    writeZone(root.path(), 1, "99000", {{"passive", "0"}});             // unused trip point
    // 99000 is past the passive point, but a zone whose mode is disabled is left out.
    writeZone(root.path(), 2, "99000", {{"passive", "90000"}}, "disabled");
    EXPECT_EQ(readThermalState(root.path()), ThermalState::nominal);

    // A zone with only a critical point can still be fair: 82000 lies within 10000 of 90000.
    writeZone(root.path(), 3, "82000", {{"critical", "90000"}});
    EXPECT_EQ(readThermalState(root.path()), ThermalState::fair);
    // Past passive but 20000 short of critical, so serious; it outweighs the fair zone 3, which is
    // still there.
    writeZone(root.path(), 4, "70000", {{"passive", "65000"}, {"critical", "90000"}});
    EXPECT_EQ(readThermalState(root.path()), ThermalState::serious);
    EXPECT_EQ(thermalStateName(ThermalState::serious), "serious");
}

TEST(ThermalState, LowPowerModeFromPlatformProfileOrPowerProfilesDaemon) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> files;
        bool enabled;
    };
    const std::string profile = "sys/firmware/acpi/platform_profile";
    const std::string daemon = "var/lib/power-profiles-daemon/state.ini";
    // Either source can turn the mode on and neither can veto it: in the last case the firmware
    // says performance while the daemon says power-saver, and the answer is true. That case also
    // has CRLF line ends, so a carriage return must not become part of the value.
    const std::vector<Case> cases = {
        {"nothing tells", {}, false},
        {"firmware low-power", {{profile, "low-power\n"}}, true},
        {"firmware balanced", {{profile, "balanced\n"}}, false},
        {"daemon power-saver", {{daemon, "[State]\nDriver=placeholder\nProfile=power-saver\n"}}, true},
        {"daemon balanced", {{daemon, "[State]\nProfile=balanced\n"}}, false},
        {"either is enough", {{profile, "performance\n"}, {daemon, "[State]\r\nProfile=power-saver\r\n"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        // Paths are relative to the root. The first case writes nothing, which checks that absent
        // files read as off.
        for (const auto& [file, contents] : c.files) test::writeFile(root / file, contents);
        EXPECT_EQ(readLowPowerModeEnabled(root.path()), c.enabled);
    }
}

}  // namespace
}  // namespace vt::platform
