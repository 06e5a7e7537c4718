// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Core/ShareRecords.h"

#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Core/StoreTokens.h"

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
    const std::function<std::optional<std::string>(const std::string&)>& userWithEmail) {
    std::vector<Wanted> out;
    for (const auto& p : request.participants) {
        if (p.role == Role::owner) continue;
        std::optional<std::string> user;
        if (p.userIdentity.userRecordID) {
            if (knownUser(p.userIdentity.userRecordID->recordName)) user = p.userIdentity.userRecordID->recordName;
        } else if (!p.userIdentity.emailAddress.empty()) {
            user = userWithEmail(p.userIdentity.emailAddress);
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

}  // namespace vt::cloud
