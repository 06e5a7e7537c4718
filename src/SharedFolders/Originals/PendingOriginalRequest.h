// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>

namespace vt {

// A request from another device that waits for the owner's approval.
struct PendingOriginalRequest {
    UUID assetID;
    UUID requesterDeviceID;
    std::optional<std::string> requesterName;
    // The name of the file on this computer, never the name the request claims.
    std::string fileName;
    Date requestedAt{};
    std::string zoneName;
    std::string ownerName;
    std::string folderName;

    bool operator==(const PendingOriginalRequest&) const = default;

    // The request record's name.
    std::string id() const;
    // The name trimmed, or "un partecipante" when there is none.
    std::string requesterDisplayName() const;
};

}  // namespace vt
