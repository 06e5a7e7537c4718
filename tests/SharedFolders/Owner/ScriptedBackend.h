// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/ForwardingBackend.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vt::test {

// Passes every call through; counts the zone and share fetches, and lets a test answer the
// next zone fetches in place of the back end (a network error at a chosen moment).
class ScriptedBackend final : public cloud::ForwardingBackend {
public:
    using ZoneResults = std::vector<cloud::ItemResult<cloud::ZoneID, cloud::RecordZone>>;

    explicit ScriptedBackend(std::shared_ptr<cloud::CloudBackend> inner) : ForwardingBackend(std::move(inner)) {}

    std::atomic<int> zoneFetches{0};
    std::atomic<int> shareFetches{0};
    // Called with the 1-based number of the zone fetch; an answer replaces the back end's.
    std::function<std::optional<ZoneResults>(int, const std::vector<cloud::ZoneID>&)> zoneFetchOverride;

    ZoneResults fetchZones(cloud::DatabaseScope s, const std::vector<cloud::ZoneID>& z) override {
        const int n = ++zoneFetches;
        if (zoneFetchOverride)
            if (auto answer = zoneFetchOverride(n, z)) return *answer;
        return inner().fetchZones(s, z);
    }
    cloud::CloudResult<cloud::Share> fetchShare(cloud::DatabaseScope s, const cloud::ZoneID& z) override {
        ++shareFetches;
        return inner().fetchShare(s, z);
    }
};

}  // namespace vt::test
