// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>

namespace vt {

// One version of an asset's edit history as library sync and the shared-folder exchange
// carry it between devices. Its record coding belongs to the cloud data layer.
struct VTHistoryVersion {
    Date savedAt;
    std::optional<std::string> origin;
    std::string payload;  // the develop settings as compact sorted-key JSON

    // "<savedAt in milliseconds since 1970, rounded>|<origin or nothing>|<payload>": two
    // versions with the same key are the same version.
    std::string dedupeKey() const;
    // savedAt to the nearest millisecond, halves away from zero: the time the key and the
    // exchanged JSON text both carry.
    std::int64_t savedAtMilliseconds() const;

    bool operator==(const VTHistoryVersion&) const = default;
};

}  // namespace vt
