// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/RecordID.h"

#include <optional>

namespace vt::cloud {

struct RecordZone {
    RecordZone() = default;
    RecordZone(ZoneID id, std::optional<RecordID> shareReference = std::nullopt)
        : zoneID(std::move(id)), share(std::move(shareReference)) {}

    ZoneID zoneID;
    // The zone-wide share record, when the zone is shared.
    std::optional<RecordID> share;

    bool operator==(const RecordZone&) const = default;
};

}  // namespace vt::cloud
