// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Values/Environment.h"

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace vt::storeserver {

// The storage of each (user, environment), opened by the first call that needs it and kept.
// Opening one never waits for another's: the table's lock is held only to find or make a slot,
// callers of the same key wait for that key's one opening, and an opening that failed is
// forgotten once its waiters have it, so a later call tries again.
class OpenedStorages {
public:
    using Opened = cloud::CloudResult<std::shared_ptr<cloud::CloudBackend>>;
    using Opener = std::function<Opened(const std::string& user, cloud::Environment environment)>;

    explicit OpenedStorages(Opener open) : open_(std::move(open)) {}

    Opened get(const std::string& user, cloud::Environment environment);

private:
    using Key = std::pair<std::string, cloud::Environment>;
    Opener open_;
    std::mutex mutex_;
    std::map<Key, std::shared_future<Opened>> slots_;
};

}  // namespace vt::storeserver
