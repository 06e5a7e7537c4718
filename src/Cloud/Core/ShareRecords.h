// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Core/StoreRules.h"
#include "Cloud/Values/Share.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::cloud {

// Zone-wide shares as every store keeps them: the share built from its row, what a save asks
// for, and what an invitation URL shows to whom. Each store keeps the rows.
struct ShareRecords {
    using Permission = ShareParticipant::Permission;
    static constexpr const char* recordType = "cloudkit.share";

    // A user the directory has no entry for still has a record name.
    static UserIdentity bareIdentity(const std::string& recordName);
    // The share of a row (token, change tag, stored field text), its owner first; the store adds
    // the other participants in their order.
    static Share fromRow(const ZoneID& clientZone, const std::string& token, const std::string& tag, const std::string& fields,
                         UserIdentity owner);
    static ShareParticipant participant(UserIdentity identity, int role, int permission, int acceptance);

    // A save names the zone-wide share with valid permissions.
    static std::optional<CloudError> checkSave(const Share& request);
    // The answer to a save with a stale change tag.
    static CloudError staleSave(const std::optional<Share>& server);
    // The stored fields of a saved share.
    static std::string encodeFields(const Share& request);
    // Everyone the save wants after the owner, found in the user directory (by record name through
    // `knownUser`, else by e-mail through `userWithEmail`), each once.
    struct Wanted {
        std::string user;
        Permission permission;
    };
    static CloudResult<std::vector<Wanted>> wanted(const Share& request, const std::string& me,
                                                   const std::function<bool(const std::string&)>& knownUser,
                                                   const std::function<std::optional<std::string>(const std::string&)>& userWithEmail);

    // What an invitation shows the caller, with the caller's own entry when invited.
    static ShareMetadata metadata(const StoredZone& zone, const Share& share, const std::string& me);
    // The URL alone opens only a public share: permissionFailure for anyone else not invited.
    static std::optional<CloudError> metadataAccess(const ShareMetadata& metadata);
};

}  // namespace vt::cloud
