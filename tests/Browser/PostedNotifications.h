// SPDX-License-Identifier: GPL-3.0-or-later
// Records the notifications of one name posted on the default centre, as "key=value" texts.
#pragma once

#include "Platform/Notifications/NotificationCenter.h"

#include <mutex>
#include <string>
#include <vector>

namespace vt::test {

class PostedNotifications {
public:
    explicit PostedNotifications(const std::string& name)
        : observation_(platform::NotificationCenter::defaultCenter(),
                       platform::NotificationCenter::defaultCenter().addObserver(
                           name, nullptr, [this](const platform::Notification& note) { record(note); })) {}

    // One text per notification: its user info as "key=value" joined by "; ", keys in order.
    std::vector<std::string> texts() const {
        std::lock_guard guard(lock_);
        return texts_;
    }

private:
    void record(const platform::Notification& note) {
        std::string text;
        for (const auto& [key, value] : note.userInfo) {
            if (!text.empty()) text += "; ";
            text += key + "=";
            if (const std::string* s = value.asString()) text += *s;
            else if (const auto i = value.asInt()) text += std::to_string(*i);
        }
        std::lock_guard guard(lock_);
        texts_.push_back(text);
    }

    mutable std::mutex lock_;
    std::vector<std::string> texts_;
    platform::ScopedObservation observation_;
};

}  // namespace vt::test
