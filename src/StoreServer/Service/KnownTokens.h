// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vt::storeserver {

// The user of each device token (by its hash) that signed in, learnt from the registry. It
// routes a call to its user's calls a second before the registry is asked, so that a flood over
// that rate is refused for the cost of a hash; it never signs anyone in. A token the registry
// refuses is forgotten, so a revoked one cannot spend its user's calls.
class KnownTokens {
public:
    std::optional<std::string> userOf(const std::string& tokenHash) const {
        std::lock_guard lock(mutex_);
        auto it = users_.find(tokenHash);
        if (it == users_.end()) return std::nullopt;
        return it->second;
    }
    void remember(const std::string& tokenHash, const std::string& user) {
        std::lock_guard lock(mutex_);
        users_[tokenHash] = user;
    }
    void forget(const std::string& tokenHash) {
        std::lock_guard lock(mutex_);
        users_.erase(tokenHash);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> users_;
};

}  // namespace vt::storeserver
