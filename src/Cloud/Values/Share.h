// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/RecordID.h"
#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace vt::cloud {

struct UserIdentity {
    std::optional<RecordID> userRecordID;
    std::string emailAddress;
    std::string phoneNumber;
    std::string givenName;
    std::string familyName;
    bool hasiCloudAccount = false;

    bool operator==(const UserIdentity&) const = default;
};

struct ShareParticipant {
    enum class Role { unknown = 0, owner = 1, privateUser = 3, publicUser = 4 };
    enum class Permission { unknown = 0, none = 1, readOnly = 2, readWrite = 3 };
    enum class AcceptanceStatus { unknown = 0, pending = 1, accepted = 2, removed = 3 };

    UserIdentity userIdentity;
    Role role = Role::privateUser;
    Permission permission = Permission::readOnly;
    AcceptanceStatus acceptanceStatus = AcceptanceStatus::pending;

    bool operator==(const ShareParticipant&) const = default;
};

// A zone-wide share: its record ID is "cloudkit.zoneshare" in the shared zone.
struct Share {
    static constexpr const char* zoneWideShareRecordName = "cloudkit.zoneshare";

    RecordID recordID;
    std::string title;
    Bytes thumbnailImageData;
    ShareParticipant::Permission publicPermission = ShareParticipant::Permission::none;
    std::string url;  // assigned by the server at the first save
    std::vector<ShareParticipant> participants;  // owner first
    // Empty for a share never saved; a save with a stale tag fails with serverRecordChanged.
    std::string changeTag;

    bool operator==(const Share&) const = default;
};

// What an invitation URL opens, as the invitee sees it.
struct ShareMetadata {
    // The container the invitation belongs to (set by the container that read it).
    std::string containerIdentifier;
    Share share;
    ZoneID zoneID;  // as it appears in the invitee's shared database
    UserIdentity ownerIdentity;
    // The invitee's own entry; nothing for a public share the caller has not joined.
    std::optional<ShareParticipant> participant;
};

}  // namespace vt::cloud
