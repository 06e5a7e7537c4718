// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Core/StoreRules.h"
#include "Cloud/Values/Share.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::cloud {

// A user record name the directory gives for an address or number: nothing for nobody.
using FoundUser = CloudResult<std::optional<std::string>>;

class ShareStorage;
class UserDirectory;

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
                                                   const std::function<FoundUser(const std::string&)>& userWithEmail);

    // What an invitation shows the caller, with the caller's own entry when invited.
    static ShareMetadata metadata(const StoredZone& zone, const Share& share, const std::string& me);
    // The URL alone opens only a public share: permissionFailure for anyone else not invited.
    // The same holds for accepting it.
    static std::optional<CloudError> metadataAccess(const ShareMetadata& metadata);

    // The share requests, each inside the transaction the store opened for a read or that
    // `begin` opens for a write. Only the owner saves a share, in the private database; the
    // owner's delete ends it, a participant's is leaving; accepting again is harmless.
    static CloudResult<Share> fetch(DatabaseScope scope, const ZoneID& zoneID, ShareStorage& store);
    static CloudResult<Share> save(const Share& request, const StoredNames& names, ShareStorage& store);
    static CloudResult<void> remove(DatabaseScope scope, const ZoneID& zoneID, ShareStorage& store);
    static CloudResult<ShareMetadata> fetchMetadata(const std::string& url, const StoredNames& names, ShareStorage& store);
    static CloudResult<ShareMetadata> accept(const std::string& url, const StoredNames& names, ShareStorage& store);

    // The user directory's look-ups: invalidArguments for no address or number, unknownItem for
    // nobody.
    static CloudResult<UserIdentity> identityByEmail(const std::string& email, UserDirectory& directory);
    static CloudResult<UserIdentity> identityByPhoneNumber(const std::string& phoneNumber, UserDirectory& directory);
    static CloudResult<UserIdentity> identityByRecordID(const RecordID& id, const StoredNames& names, UserDirectory& directory);
};

// Who the user directory of a store knows.
class UserDirectory {
public:
    virtual ~UserDirectory() = default;
    // The user with this record name; nothing when there is none.
    virtual std::optional<UserIdentity> identity(const std::string& recordName) = 0;
    // The record name of the user known by this e-mail address (any case), or phone number
    // (normalized); nothing for nobody, or why the store gives no answer (too many look-ups, an
    // address nobody has had verified).
    virtual FoundUser userWithEmail(const std::string& email) = 0;
    virtual FoundUser userWithPhone(const std::string& phone) = 0;
};

// What the share requests ask of a store.
class ShareStorage : public UserDirectory {
public:
    // A participant's user record name and acceptance as stored.
    struct Participation {
        std::string user;
        int acceptance = 0;
    };

    // The write transaction of a save, delete or acceptance; the error that fails it.
    virtual std::optional<CloudError> begin() = 0;
    virtual std::optional<CloudError> commit() = 0;
    virtual CloudResult<StoredZone> resolve(DatabaseScope scope, const ZoneID& id, bool forWriting) = 0;
    // The zone's share with its participants; nothing when it is not shared.
    virtual std::optional<Share> load(const StoredZone& zone) = 0;
    // The zone whose share has this token; the error when none has it or the store refuses.
    virtual CloudResult<StoredZone> zoneOfToken(const std::string& token) = 0;

    // The change tag of the zone's share, when it is shared.
    virtual std::optional<std::string> shareTag(const StoredZone& zone) = 0;
    virtual std::vector<Participation> participants(const StoredZone& zone) = 0;
    virtual void removeParticipant(const StoredZone& zone, const std::string& user) = 0;
    // Adds a pending private participant at `position`, or moves one and sets the permission.
    virtual void putParticipant(const StoredZone& zone, const std::string& user, int position, ShareParticipant::Permission permission) = 0;
    // The share row of the request (new with a token of its own, or changed) with a new change tag.
    virtual void writeShare(const StoredZone& zone, bool exists, const Share& request) = 0;
    // Those who have the zone now are about to see a change (before anyone loses it).
    virtual void willChange(const StoredZone& zone) = 0;
    // The zone changed: its owner's and participants' change lists show it.
    virtual void noteChanged(const StoredZone& zone) = 0;
    // The zone leaves `user`'s shared database.
    virtual void noteRemoved(const std::string& user, const StoredZone& zone) = 0;
    // The owner ends the share: those who accepted it lose the zone.
    virtual void endShare(const StoredZone& zone) = 0;
    // The caller leaves the share; it stays for the others.
    virtual void leave(const StoredZone& zone) = 0;
    // The caller joins the share of `token` as the invited participant it is, or as a public
    // user of a public one, and the zone shows in its shared database; the error that refuses.
    virtual std::optional<CloudError> join(const StoredZone& zone, const ShareMetadata& metadata, const std::string& token) = 0;
};

}  // namespace vt::cloud
