// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vt {

// One mutex per zone name, so that two moves of the same zone's records (a share and an
// unshare, or two shares) never interleave while other zones go on in parallel.
class ZoneLocks {
public:
    class Guard {
    public:
        Guard(std::shared_ptr<std::mutex> mutex) : mutex_(std::move(mutex)), lock_(*mutex_) {}

    private:
        std::shared_ptr<std::mutex> mutex_;
        std::unique_lock<std::mutex> lock_;
    };

    // Blocks until the zone is free; the zone stays taken while the guard lives.
    Guard lock(const std::string& zoneName);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<std::mutex>> zones_;
};

}  // namespace vt
