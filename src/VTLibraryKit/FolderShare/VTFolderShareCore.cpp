// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"

#include "Cloud/Client/Container.h"
#include "VTLibraryKit/FolderShare/VTFolderShareAsync.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt::VTFolderShareCore {

using namespace cloud;

namespace {

// Manages the zones that back shared folders, each zone's share and that share's participants, in
// blocking calls to a cloud database with queued wrappers around them. The blocking functions turn
// cloud answers into results: a missing zone or share becomes a plain "no" where that is a normal
// outcome, and other errors pass through, except some failures while creating a share. Participant
// edits change a copy of the given share and save the whole of it. The wrappers at the end copy
// their arguments, run the blocking form through runOnWorker and deliver its result to the
// completion.
bool isAbsent(const CloudError& error) {
    return error.is(ErrorCode::zoneNotFound) || error.is(ErrorCode::unknownItem);
}

// Errors that belong to the one share in a save, not to the request as a whole.
bool isPerItemShareError(const CloudError& error) {
    return error.is(ErrorCode::partialFailure) || error.is(ErrorCode::serverRecordChanged) ||
           error.is(ErrorCode::unknownItem) || error.is(ErrorCode::invalidArguments) ||
           error.is(ErrorCode::zoneNotFound) || error.is(ErrorCode::batchRequestFailed);
}

// Stands in when the database returns an empty list, so that silence about the requested item is
// not mistaken for success.
CloudError missingAnswer(const std::string& what) {
    return CloudError(ErrorCode::internalError, what + ": no answer for the item");
}

// The first matching participant that is not the owner.
std::optional<std::size_t> targetIndex(const Share& share, const std::string& id) {
    for (std::size_t i = 0; i < share.participants.size(); ++i) {
        const auto& p = share.participants[i];
        if (participantID(p) != id) continue;
        // The search goes on past the owner, so another participant with the same id further down
        // is still found. The owner can therefore be neither changed nor removed through this
        // lookup.
        if (p.role == ShareParticipant::Role::owner) continue;
        return i;
    }
    return std::nullopt;
}

}  // namespace

std::string formattedPersonName(const UserIdentity& identity) {
    std::string name = identity.givenName;
    if (!identity.familyName.empty()) {
        if (!name.empty()) name += " ";
        name += identity.familyName;
    }
    return name;
}

// The order is part of the contract: record name, then email, then phone. targetIndex compares
// with this same value, so callers must pass ids made here; an email address does not find a
// participant who also has a record name.
std::string participantID(const ShareParticipant& participant) {
    const auto& identity = participant.userIdentity;
    if (identity.userRecordID) return identity.userRecordID->recordName;
    if (!identity.emailAddress.empty()) return identity.emailAddress;
    if (!identity.phoneNumber.empty()) return identity.phoneNumber;
    return {};
}

// Unlike participantID, this never falls back to the record name, so a participant known only by
// that has an id but no display name.
std::optional<std::string> participantDisplayName(const ShareParticipant& participant) {
    const auto& identity = participant.userIdentity;
    if (std::string name = formattedPersonName(identity); !name.empty()) return name;
    if (!identity.emailAddress.empty()) return identity.emailAddress;
    if (!identity.phoneNumber.empty()) return identity.phoneNumber;
    return std::nullopt;
}

ZoneID zoneID(const std::string& zoneName) { return ZoneID(zoneName, defaultOwnerName); }

// The owner is kept, so the proxy zone of someone else's zone is looked for under that owner, not
// the default one.
ZoneID proxyZoneID(const ZoneID& zone) { return ZoneID(VTSchema::proxyZoneName(zone.zoneName), zone.ownerName); }

VTFolderShareResult<void> createZoneBlocking(const ZoneID& zone, const Database& database) {
    auto results = database.saveZonesBlocking({RecordZone(zone)});
    if (results.empty()) return VTFolderShareFailure(missingAnswer("createZone"));
    // One zone is sent, but each returned entry is checked, and the first error becomes the
    // result.
    for (const auto& r : results)
        if (!r.result) return VTFolderShareFailure(r.result.error());
    return {};
}

VTFolderShareResult<void> deleteZoneBlocking(const ZoneID& zone, const Database& database) {
    auto results = database.deleteZonesBlocking({zone});
    if (results.empty()) return VTFolderShareFailure(missingAnswer("deleteZone"));
    for (const auto& r : results)
        if (!r.result) return VTFolderShareFailure(r.result.error());
    return {};
}

VTFolderShareResult<bool> zoneExistsBlocking(const ZoneID& zone, const Database& database) {
    auto results = database.fetchZonesBlocking({zone});
    if (results.empty()) return VTFolderShareFailure(missingAnswer("zoneExists"));
    const auto& result = results.front().result;
    if (result) return true;
    // Only the two "absent" codes mean false. A network or permission error must stay an error, or
    // callers would take an unreachable zone for a missing one.
    if (isAbsent(result.error())) return false;
    return VTFolderShareFailure(result.error());
}

VTFolderShareResult<bool> deleteZoneIfPresentBlocking(const ZoneID& zone, const Database& database) {
    auto exists = zoneExistsBlocking(zone, database);
    if (!exists) return exists.error();
    if (!*exists) return false;
    // If the zone disappears after the check and the delete reports that as an error, the caller
    // gets that error, not false.
    auto deleted = deleteZoneBlocking(zone, database);
    if (!deleted) return deleted.error();
    return true;
}

// Takes two steps: the zone tells whether it has a share, then the share itself is fetched. An
// absent zone, a zone without a share and a share that is gone by the second step all give an
// empty optional, which is a success.
VTFolderShareResult<std::optional<Share>> fetchZoneShareBlocking(const ZoneID& zone, const Database& database) {
    auto zones = database.fetchZonesBlocking({zone});
    if (zones.empty()) return VTFolderShareFailure(missingAnswer("fetchZoneShare"));
    const auto& fetched = zones.front().result;
    if (!fetched) {
        if (isAbsent(fetched.error())) return std::optional<Share>();
        return VTFolderShareFailure(fetched.error());
    }
    if (!fetched->share) return std::optional<Share>();
    auto share = database.fetchShareBlocking(fetched->share->zoneID);
    if (!share) {
        if (isAbsent(share.error())) return std::optional<Share>();
        return VTFolderShareFailure(share.error());
    }
    return std::optional<Share>(std::move(*share));
}

VTFolderShareResult<Share> createZoneShareBlocking(const ZoneID& zone, const std::string& title,
                                                   const Database& database) {
    Share share;
    // The fixed record name makes this the share of the whole zone rather than of a single record.
    share.recordID = RecordID(Share::zoneWideShareRecordName, zone);
    share.title = title;
    // No access for the public: the link alone grants nothing, and people must be added as
    // participants.
    share.publicPermission = ShareParticipant::Permission::none;
    auto saved = database.saveShareBlocking(share);
    if (!saved) {
        // Errors about the share itself are folded into shareWithoutURL, so a serverRecordChanged,
        // for example, does not reach the caller as a cloud error. Errors of the whole request
        // pass unchanged.
        if (isPerItemShareError(saved.error())) return VTFolderShareFailure(VTFolderShareCoreError::shareWithoutURL);
        return VTFolderShareFailure(saved.error());
    }
    // A save can succeed and still bring no URL; without one there is no link to hand out, so it
    // counts as a failure.
    if (saved->url.empty()) return VTFolderShareFailure(VTFolderShareCoreError::shareWithoutURL);
    return std::move(*saved);
}

VTFolderShareResult<void> deleteShareBlocking(const Share& share, const Database& database) {
    // Only the share's zone is used, so the participants and title of the passed share need not be
    // current.
    auto deleted = database.deleteShareBlocking(share.recordID.zoneID);
    if (!deleted) return VTFolderShareFailure(deleted.error());
    return {};
}

VTFolderShareResult<std::optional<std::string>> setPermissionBlocking(std::int64_t permission, const std::string& id,
                                                                      const Share& share, const Database& database) {
    auto index = targetIndex(share, id);
    if (!index) return std::optional<std::string>();
    // The edit is made on a copy, so the caller's share stays as it was, even after success.
    Share changed = share;
    // The number is cast without conversion, so it must be the raw value of a Permission.
    changed.participants[*index].permission = static_cast<ShareParticipant::Permission>(permission);
    auto saved = database.saveShareBlocking(changed);
    if (!saved) return VTFolderShareFailure(saved.error());
    // May also be empty after a successful save, when the participant has no name, email or phone;
    // an empty result alone does not prove that nobody matched.
    return participantDisplayName(changed.participants[*index]);
}

VTFolderShareResult<std::optional<std::string>> removeParticipantBlocking(const std::string& id, const Share& share,
                                                                          const Database& database) {
    auto index = targetIndex(share, id);
    if (!index) return std::optional<std::string>();
    Share changed = share;
    // The name must be read before the erase. With three participants and index 1, position 1
    // afterwards holds the former third one.
    auto name = participantDisplayName(changed.participants[*index]);
    changed.participants.erase(changed.participants.begin() + static_cast<std::ptrdiff_t>(*index));
    auto saved = database.saveShareBlocking(changed);
    if (!saved) return VTFolderShareFailure(saved.error());
    return name;
}

void createZone(ZoneID zone, DatabasePtr database, Completion<void> done, platform::QueuePtr queue) {
    // The lambda runs after this function has returned, so it holds copies of the zone and the
    // database pointer, which keeps the database alive until the work ends. The pointer must not
    // be null, as the work dereferences it. The type argument is spelled out because it cannot be
    // deduced from a lambda.
    runOnWorker<void>(database, [zone, database] { return createZoneBlocking(zone, *database); }, std::move(done),
                      std::move(queue));
}

void deleteZone(ZoneID zone, DatabasePtr database, Completion<void> done, platform::QueuePtr queue) {
    runOnWorker<void>(database, [zone, database] { return deleteZoneBlocking(zone, *database); }, std::move(done),
                      std::move(queue));
}

void zoneExists(ZoneID zone, DatabasePtr database, Completion<bool> done, platform::QueuePtr queue) {
    runOnWorker<bool>(database, [zone, database] { return zoneExistsBlocking(zone, *database); }, std::move(done),
                      std::move(queue));
}

void deleteZoneIfPresent(ZoneID zone, DatabasePtr database, Completion<bool> done, platform::QueuePtr queue) {
    runOnWorker<bool>(database, [zone, database] { return deleteZoneIfPresentBlocking(zone, *database); },
                      std::move(done), std::move(queue));
}

void fetchZoneShare(ZoneID zone, DatabasePtr database, Completion<std::optional<Share>> done, platform::QueuePtr queue) {
    // Absent shares arrive in the completion as a success with an empty optional, so it must check
    // both the result and the optional.
    runOnWorker<std::optional<Share>>(database, [zone, database] { return fetchZoneShareBlocking(zone, *database); },
                                      std::move(done), std::move(queue));
}

void createZoneShare(ZoneID zone, std::string title, DatabasePtr database, Completion<Share> done,
                     platform::QueuePtr queue) {
    runOnWorker<Share>(database, [zone, title, database] { return createZoneShareBlocking(zone, title, *database); },
                       std::move(done), std::move(queue));
}

void deleteShare(Share share, DatabasePtr database, Completion<void> done, platform::QueuePtr queue) {
    // The share is captured as it was at the call; edits the caller makes to its own copy
    // afterwards do not reach the worker.
    runOnWorker<void>(database, [share, database] { return deleteShareBlocking(share, *database); }, std::move(done),
                      std::move(queue));
}

void setPermission(std::int64_t permission, std::string id, Share share, DatabasePtr database,
                   Completion<std::optional<std::string>> done, platform::QueuePtr queue) {
    runOnWorker<std::optional<std::string>>(
        database, [permission, id, share, database] { return setPermissionBlocking(permission, id, share, *database); },
        std::move(done), std::move(queue));
}

void removeParticipant(std::string id, Share share, DatabasePtr database, Completion<std::optional<std::string>> done,
                       platform::QueuePtr queue) {
    // Two removals started from the same share each save a list that lacks only their own
    // participant, so a caller should fetch the share again between edits.
    runOnWorker<std::optional<std::string>>(
        database, [id, share, database] { return removeParticipantBlocking(id, share, *database); }, std::move(done),
        std::move(queue));
}

}  // namespace vt::VTFolderShareCore
