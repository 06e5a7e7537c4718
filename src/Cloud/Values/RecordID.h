// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/ZoneID.h"

namespace vt::cloud {

// Identifies a record by its name and zone together; comparison, ordering and hashing cover both,
// so IDs can key ordered and unordered containers, and equal IDs hash alike.
struct RecordID {
    std::string recordName;
    ZoneID zoneID;

    RecordID() = default;
    RecordID(std::string name, ZoneID zone = {}) : recordName(std::move(name)), zoneID(std::move(zone)) {}
    auto operator<=>(const RecordID&) const = default;
};

}  // namespace vt::cloud

template <>
struct std::hash<vt::cloud::RecordID> {
    std::size_t operator()(const vt::cloud::RecordID& id) const noexcept {
        return std::hash<std::string>()(id.recordName) * 31 + std::hash<vt::cloud::ZoneID>()(id.zoneID);
    }
};
