// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>

namespace vt {

// What library sync reads of an image's xmp sidecar.
struct SidecarState {
    std::string digest;                  // lower-case hex SHA-256 of the text
    std::optional<Date> xmpModifiedAt;   // "xmp:ModifyDate", when present and parsable
    std::optional<UUID> assetID;         // "vt:AssetID", when present and a UUID
    bool operator==(const SidecarState&) const = default;
};

}  // namespace vt
