// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// What the sync popover shows below its header: the facts grid and the buttons, from the
// manager's values at the moment of drawing.
struct SyncStatusFacts {
    struct Inputs {
        bool isEnabled = false;
        bool isPaused = false;
        // The container's account status as its raw value; absent while the first answer is
        // awaited.
        std::optional<int> account;
        std::string store;  // CloudSettings::storeDescription()
        std::string signInAdvice = defaultSignInAdvice;  // CloudSettings::signInAdvice()
        std::optional<std::chrono::system_clock::time_point> lastSyncDate;
        std::optional<std::string> lastError;
        std::size_t excludedFolderCount = 0;
        std::chrono::system_clock::time_point now;
    };

    struct Row {
        std::string label;
        std::string value;
        bool isWarning = false;  // drawn in orange
    };

    std::vector<Row> rows;
    // Pause/Resume and Check Now exist only while sync is on.
    bool showsSyncButtons = false;
    std::string pauseResumeTitle;
    bool checkNowEnabled = false;
    std::string settingsLinkTitle;

    static SyncStatusFacts make(const Inputs& inputs);
    // `store` says where an available account keeps its records (CloudSettings::storeDescription);
    // this build has no sign-in of its own to report. `signInAdvice` tells what to do when the
    // store does not know this process (CloudSettings::signInAdvice).
    static constexpr const char* defaultSignInAdvice = "check the user in cloud.json";
    static std::string accountText(std::optional<int> account, const std::string& store,
                                   const std::string& signInAdvice = defaultSignInAdvice);
    // "1 folder", "2 folders".
    static std::string folderCountText(std::int64_t count);
};

}  // namespace vt
