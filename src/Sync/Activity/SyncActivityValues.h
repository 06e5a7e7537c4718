// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Core/StorageEstimate.h"

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// What the iCloud activity tab shows, as plain values its loaders fill.
struct SyncPendingEntry {
    std::string name;
    std::string parts;
    bool operator==(const SyncPendingEntry&) const = default;
};

struct SyncPendingHead {
    std::filesystem::path url;
    std::int64_t remaining = 0;
};

struct SyncSentCounts {
    std::int64_t sent = 0;
    std::int64_t total = 0;
};

struct SyncPhotoState {
    bool known = false;
    bool metaPending = false;
    bool proxyPending = false;
    bool operator==(const SyncPhotoState&) const = default;
};

struct SyncLastDelta {
    std::string folder;
    std::string summary;
    Date date{};
};

// One read of the upload outbox; a failed read leaves what was filled before the failure.
struct SyncOutboxRead {
    std::optional<SyncSentCounts> counts;
    std::int64_t count = 0;
    std::vector<SyncPendingEntry> list;
    std::optional<SyncPendingHead> head;
};

}  // namespace vt
