// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vt {

// What the updater last found out, as shown to the user.
struct UpdateStatus {
    enum class State { idle, checking, upToDate, available, failed, noFeed };

    State state = State::idle;  // idle: no check has run yet
    std::string latestVersion;  // the feed's version, when a check read one
    std::string text;           // "Vantrel is up to date", "Vantrel 1.2.3 is available", ...

    bool operator==(const UpdateStatus&) const = default;
};

}  // namespace vt
