// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Sync/SyncEngine.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt {

// The changes whose send failed for a passing reason (no network, a busy or ended server
// session) and that the engines keep for their own retry. While one of them is still pending,
// a sync that completes around it is not reported as done. Any thread.
class PassingSendFailures {
public:
    // The user's text for such a failure.
    static std::string message(const cloud::CloudError& error);

    void noteRecord(const cloud::SyncEngine& engine, const cloud::RecordID& id, const cloud::CloudError& error);
    void noteZone(const cloud::SyncEngine& engine, const cloud::ZoneID& zone, const cloud::CloudError& error);
    void recordSent(const cloud::SyncEngine& engine, const cloud::RecordID& id);
    void zoneSent(const cloud::SyncEngine& engine, const cloud::ZoneID& zone);
    // The text of the latest failure whose change one of `running` still holds; failures of
    // changes no longer pending, or of other engines, are forgotten.
    std::optional<std::string> standing(const std::vector<std::shared_ptr<cloud::SyncEngine>>& running);
    void forget();

private:
    struct Entry {
        std::string text;
        std::uint64_t order = 0;
    };
    using RecordKey = std::pair<const cloud::SyncEngine*, cloud::RecordID>;
    using ZoneKey = std::pair<const cloud::SyncEngine*, cloud::ZoneID>;

    std::mutex mutex_;
    std::map<RecordKey, Entry> records_;
    std::map<ZoneKey, Entry> zones_;
    std::uint64_t next_ = 0;
};

}  // namespace vt
