// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace vt {

namespace platform {
class UserDefaults;
}

// Keeps stored window state from locking the user out. A marker file stands from the start
// of a window's initial state restoration until what the restoration set off has settled. A
// launch that finds it follows one that died while restoring: it forgets the stored scroll
// offset and selection before anything reads them, says so in the log and starts as a first
// launch would. Main thread only.
class RestorationCrashGuard {
public:
    static constexpr const char* markerFileName = "restoring-state";

    // Application Support/Plumbrook/restoring-state.
    static std::filesystem::path defaultMarkerPath();

    explicit RestorationCrashGuard(std::filesystem::path marker = defaultMarkerPath());
    // A restoration that ends with its window (a quit) did not crash.
    ~RestorationCrashGuard();
    RestorationCrashGuard(const RestorationCrashGuard&) = delete;
    RestorationCrashGuard& operator=(const RestorationCrashGuard&) = delete;

    // At launch, before the selection model and the window read `defaults`: when the marker
    // is there, removes the stored scroll offset and selection and the marker, logs it and
    // gives true.
    static bool recoverAtLaunch(platform::UserDefaults& defaults,
                                const std::filesystem::path& marker = defaultMarkerPath());

    // Puts the marker on disk (synced) before returning.
    void arm();
    void disarm();
    bool isArmed() const { return armed_; }
    const std::filesystem::path& markerPath() const { return marker_; }

private:
    std::filesystem::path marker_;
    bool armed_ = false;
};

}  // namespace vt
