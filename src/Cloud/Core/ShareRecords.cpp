// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Core/ShareRecords.h"

#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Core/StoreTokens.h"
#include "Cloud/Values/PhoneNumber.h"

#include <algorithm>

namespace vt::cloud {

using Role = ShareParticipant::Role;
using Acceptance = ShareParticipant::AcceptanceStatus;

namespace {

bool validPermission(ShareRecords::Permission p) {
    return p == ShareRecords::Permission::none || p == ShareRecords::Permission::readOnly || p == ShareRecords::Permission::readWrite;
}

}  // namespace

UserIdentity ShareRecords::bareIdentity(const std::string& recordName) {
    UserIdentity identity;
    identity.userRecordID = RecordID(recordName);
    return identity;
}

Share ShareRecords::fromRow(const ZoneID& clientZone, const std::string& token, const std::string& tag, const std::string& fields,
                            UserIdentity owner) {
    Share share;
    share.recordID = RecordID(Share::zoneWideShareRecordName, clientZone);
    share.url = StoreTokens::shareURLPrefix + token;
    share.changeTag = tag;
    auto decoded = FieldCodec::decode(fields, [](const std::string& o) { return o; }, std::nullopt).value_or(Record::Fields{});
    if (auto* t = std::get_if<std::string>(&decoded["title"])) share.title = *t;
    if (auto* b = std::get_if<Bytes>(&decoded["thumbnailImageData"])) share.thumbnailImageData = *b;
    if (auto* p = std::get_if<std::int64_t>(&decoded["publicPermission"])) share.publicPermission = static_cast<Permission>(*p);
    share.participants.push_back(participant(std::move(owner), static_cast<int>(Role::owner), static_cast<int>(Permission::readWrite),
                                             static_cast<int>(Acceptance::accepted)));
    return share;
}

ShareParticipant ShareRecords::participant(UserIdentity identity, int role, int permission, int acceptance) {
    ShareParticipant p;
    p.userIdentity = std::move(identity);
    p.role = static_cast<Role>(role);
    p.permission = static_cast<Permission>(permission);
    p.acceptanceStatus = static_cast<Acceptance>(acceptance);
    return p;
}

std::optional<CloudError> ShareRecords::checkSave(const Share& request) {
    if (request.recordID.recordName != Share::zoneWideShareRecordName)
        return CloudError(ErrorCode::invalidArguments, "only zone-wide shares are kept");
    if (!validPermission(request.publicPermission)) return CloudError(ErrorCode::invalidArguments, "invalid public permission");
    return std::nullopt;
}

CloudError ShareRecords::staleSave(const std::optional<Share>& server) {
    CloudError e(ErrorCode::serverRecordChanged, "the share was changed by another save");
    if (server) {
        Record record(recordType, server->recordID);
        record.set("title", server->title);
        e.serverRecord = std::make_shared<const Record>(std::move(record));
    }
    return e;
}

std::string ShareRecords::encodeFields(const Share& request) {
    Record::Fields fields{{"title", request.title},
                          {"thumbnailImageData", request.thumbnailImageData},
                          {"publicPermission", static_cast<std::int64_t>(request.publicPermission)}};
    return FieldCodec::encode(fields, [](const std::string& o) { return o; });
}

CloudResult<std::vector<ShareRecords::Wanted>> ShareRecords::wanted(
    const Share& request, const std::string& me, const std::function<bool(const std::string&)>& knownUser,
    const std::function<FoundUser(const std::string&)>& userWithEmail) {
    std::vector<Wanted> out;
    for (const auto& p : request.participants) {
        if (p.role == Role::owner) continue;
        std::optional<std::string> user;
        if (p.userIdentity.userRecordID) {
            if (knownUser(p.userIdentity.userRecordID->recordName)) user = p.userIdentity.userRecordID->recordName;
        } else if (!p.userIdentity.emailAddress.empty()) {
            auto found = userWithEmail(p.userIdentity.emailAddress);
            if (!found) return found.error();
            user = *found;
        } else {
            return CloudError(ErrorCode::invalidArguments, "a participant needs a user record name or an e-mail address");
        }
        if (!user) return CloudError(ErrorCode::unknownItem, "no user is known as " + p.userIdentity.emailAddress);
        if (*user == me) continue;
        if (!validPermission(p.permission)) return CloudError(ErrorCode::invalidArguments, "invalid participant permission");
        if (std::none_of(out.begin(), out.end(), [&](const Wanted& w) { return w.user == *user; })) out.push_back({*user, p.permission});
    }
    return out;
}

ShareMetadata ShareRecords::metadata(const StoredZone& zone, const Share& share, const std::string& me) {
    ShareMetadata metadata;
    metadata.share = share;
    metadata.zoneID = zone.clientID;
    metadata.ownerIdentity = share.participants.front().userIdentity;
    for (const auto& p : share.participants)
        if (p.userIdentity.userRecordID && p.userIdentity.userRecordID->recordName == me) metadata.participant = p;
    return metadata;
}

std::optional<CloudError> ShareRecords::metadataAccess(const ShareMetadata& metadata) {
    if (metadata.participant || metadata.share.publicPermission != Permission::none) return std::nullopt;
    return CloudError(ErrorCode::permissionFailure, "this user is not invited to the share");
}

namespace {

// The share of the invitation URL and its zone.
CloudResult<std::pair<StoredZone, Share>> shareForURL(const std::string& url, ShareStorage& store) {
    auto token = StoreTokens::shareTokenOf(url);
    if (!token) return CloudError(ErrorCode::invalidArguments, "not an invitation URL");
    auto zone = store.zoneOfToken(*token);
    if (!zone) return zone.error();
    auto share = store.load(*zone);
    if (!share) return CloudError(ErrorCode::unknownItem, "no share has this URL");
    return std::make_pair(std::move(*zone), std::move(*share));
}

}  // namespace

CloudResult<Share> ShareRecords::fetch(DatabaseScope scope, const ZoneID& zoneID, ShareStorage& store) {
    if (auto refused = StoreRules::shares(scope)) return *refused;
    auto zone = store.resolve(scope, zoneID, false);
    if (!zone) return zone.error();
    auto share = store.load(*zone);
    if (!share) return CloudError(ErrorCode::unknownItem, "zone " + zoneID.zoneName + " is not shared");
    return *share;
}

CloudResult<Share> ShareRecords::save(const Share& request, const StoredNames& names, ShareStorage& store) {
    const ZoneID& zoneID = request.recordID.zoneID;
    if (auto refused = checkSave(request)) return *refused;
    if (auto busy = store.begin()) return *busy;
    if (auto refused = StoreRules::shareSave(zoneID, names, [&] { return static_cast<bool>(store.resolve(DatabaseScope::sharedScope, zoneID, false)); }))
        return *refused;
    auto zone = store.resolve(DatabaseScope::privateScope, zoneID, true);
    if (!zone) return zone.error();
    if (zoneID.isDefaultZone()) return CloudError(ErrorCode::invalidArguments, "the default zone cannot be shared");

    auto tag = store.shareTag(*zone);
    const bool exists = tag.has_value();
    if (exists && *tag != request.changeTag) return staleSave(store.load(*zone));
    if (!exists && !request.changeTag.empty()) return CloudError(ErrorCode::unknownItem, "the share no longer exists");
    store.willChange(*zone);

    // Everyone after the owner, found in the user directory.
    auto wanted = ShareRecords::wanted(
        request, names.me(), [&](const std::string& user) { return store.identity(user).has_value(); },
        [&](const std::string& email) { return store.userWithEmail(email); });
    if (!wanted) return wanted.error();

    // Those left out lose the zone.
    for (const auto& stored : store.participants(*zone)) {
        if (std::any_of(wanted->begin(), wanted->end(), [&](const Wanted& w) { return w.user == stored.user; })) continue;
        if (stored.acceptance == static_cast<int>(Acceptance::accepted)) store.noteRemoved(stored.user, *zone);
        store.removeParticipant(*zone, stored.user);
    }
    int position = 0;
    for (const auto& w : *wanted) store.putParticipant(*zone, w.user, ++position, w.permission);
    store.writeShare(*zone, exists, request);
    store.noteChanged(*zone);
    auto saved = store.load(*zone);
    if (auto failed = store.commit()) return *failed;
    if (!saved) return CloudError(ErrorCode::serviceUnavailable, "the saved share cannot be read");
    return *saved;
}

CloudResult<void> ShareRecords::remove(DatabaseScope scope, const ZoneID& zoneID, ShareStorage& store) {
    if (auto refused = StoreRules::shares(scope)) return *refused;
    if (auto busy = store.begin()) return *busy;
    auto zone = store.resolve(scope, zoneID, false);
    if (!zone) return zone.error();
    if (!zone->share) return CloudError(ErrorCode::unknownItem, "zone " + zoneID.zoneName + " is not shared");
    store.willChange(*zone);
    if (scope == DatabaseScope::privateScope) {
        store.endShare(*zone);
        store.noteChanged(*zone);
    } else {
        store.leave(*zone);
    }
    if (auto failed = store.commit()) return *failed;
    return {};
}

CloudResult<ShareMetadata> ShareRecords::fetchMetadata(const std::string& url, const StoredNames& names, ShareStorage& store) {
    auto found = shareForURL(url, store);
    if (!found) return found.error();
    ShareMetadata metadata = ShareRecords::metadata(found->first, found->second, names.me());
    if (auto refused = metadataAccess(metadata)) return *refused;
    return metadata;
}

CloudResult<ShareMetadata> ShareRecords::accept(const std::string& url, const StoredNames& names, ShareStorage& store) {
    if (auto busy = store.begin()) return *busy;
    auto found = shareForURL(url, store);
    if (!found) return found.error();
    auto& [zone, share] = *found;
    ShareMetadata metadata = ShareRecords::metadata(zone, share, names.me());
    if (zone.owner == names.me()) return metadata;
    if (metadata.participant && metadata.participant->acceptanceStatus == Acceptance::accepted) return metadata;
    if (auto refused = metadataAccess(metadata)) return *refused;
    if (auto refused = store.join(zone, metadata, *StoreTokens::shareTokenOf(url))) return *refused;
    auto updated = store.load(zone);
    if (auto failed = store.commit()) return *failed;
    if (!updated) return CloudError(ErrorCode::serviceUnavailable, "the accepted share cannot be read");
    return ShareRecords::metadata(zone, *updated, names.me());
}

CloudResult<UserIdentity> ShareRecords::identityByEmail(const std::string& email, UserDirectory& directory) {
    if (email.empty()) return CloudError(ErrorCode::invalidArguments, "no e-mail address");
    auto user = directory.userWithEmail(email);
    if (!user) return user.error();
    auto identity = *user ? directory.identity(**user) : std::nullopt;
    if (!identity) return CloudError(ErrorCode::unknownItem, "no user is known as " + email);
    return *identity;
}

CloudResult<UserIdentity> ShareRecords::identityByPhoneNumber(const std::string& phoneNumber, UserDirectory& directory) {
    const std::string phone = normalizedPhoneNumber(phoneNumber);
    if (phone.empty()) return CloudError(ErrorCode::invalidArguments, "not a phone number: " + phoneNumber);
    auto user = directory.userWithPhone(phone);
    if (!user) return user.error();
    auto identity = *user ? directory.identity(**user) : std::nullopt;
    if (!identity) return CloudError(ErrorCode::unknownItem, "no user is known as " + phoneNumber);
    return *identity;
}

CloudResult<UserIdentity> ShareRecords::identityByRecordID(const RecordID& id, const StoredNames& names, UserDirectory& directory) {
    const std::string name = names.toStored(id.recordName);
    auto identity = directory.identity(name);
    if (!identity) return CloudError(ErrorCode::unknownItem, "no user has the record name " + name);
    return *identity;
}

}  // namespace vt::cloud
