// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <compare>
#include <functional>
#include <string>

namespace vt::cloud {

// The owner name that stands for the signed-in user.
inline constexpr const char* defaultOwnerName = "__defaultOwner__";
// The zone every database has without creating it.
inline constexpr const char* defaultZoneName = "_defaultZone";

struct ZoneID {
    std::string zoneName = defaultZoneName;
    std::string ownerName = defaultOwnerName;

    ZoneID() = default;
    ZoneID(std::string zone, std::string owner = defaultOwnerName)
        : zoneName(std::move(zone)), ownerName(std::move(owner)) {}

    static ZoneID defaultZone() { return ZoneID(); }
    bool isDefaultZone() const { return zoneName == defaultZoneName; }
    auto operator<=>(const ZoneID&) const = default;
};

}  // namespace vt::cloud

template <>
struct std::hash<vt::cloud::ZoneID> {
    std::size_t operator()(const vt::cloud::ZoneID& id) const noexcept {
        std::size_t h = std::hash<std::string>()(id.zoneName);
        return h ^ (std::hash<std::string>()(id.ownerName) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
};
