// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vt::platform {

// One mutex per key (a file's path, a zone's name): holders of one key take turns, holders of
// different keys never wait for one another. A key's mutex lives while anybody holds or waits
// for it.
class KeyedLocks {
    struct Slot;

public:
    // The key's mutex, held until this ends.
    class Held {
    public:
        Held(KeyedLocks& locks, std::string key);
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        KeyedLocks& locks_;
        const std::string key_;
        std::shared_ptr<Slot> slot_;
    };

    // Blocks until nobody else holds the key.
    [[nodiscard]] Held lock(std::string key) { return Held(*this, std::move(key)); }

private:
    struct Slot {
        std::mutex mutex;
        int users = 0;  // under the registry's mutex
    };
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;
};

}  // namespace vt::platform
