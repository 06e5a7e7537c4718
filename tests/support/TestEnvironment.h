// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/Clock.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <cstddef>
#include <string>

namespace vt::test {

// The per-process scratch root that HOME and XDG_* point into (set up by the test main).
std::filesystem::path scratchRoot();

// A fresh folder below the scratch root, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Installs a ManualClock for the life of the object, then restores the system clock.
class ManualClockScope {
public:
    ManualClockScope();
    ~ManualClockScope();
    platform::ManualClock& clock() { return *clock_; }
    // Advances the clock and runs the main queue and due work (MainQueue::advanceAndDrain).
    void advance(double seconds);

private:
    std::shared_ptr<platform::ManualClock> clock_;
};

// ../shared/fixtures of the checkout (the VANTREL_FIXTURES variable set by CTest).
std::filesystem::path fixturesDir();

// Writes a small file, creating parent folders.
void writeFile(const std::filesystem::path& path, const std::string& contents);
// Sets a file's modification time to the nanosecond.
void setModificationDate(const std::filesystem::path& file, std::chrono::system_clock::time_point date);
std::string readFile(const std::filesystem::path& path);
// The watches the process's inotify instances hold.
std::size_t inotifyWatchCount();

}  // namespace vt::test
