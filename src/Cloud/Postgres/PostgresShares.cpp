// SPDX-License-Identifier: GPL-3.0-or-later
// Zone-wide shares on the server. The participants table decides who sees and writes a
// zone, and the server's row-level security applies it whatever this client does; accepting
// and leaving are functions on the server, since a participant may not edit that table.
#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Core/ShareRecords.h"
#include "Cloud/Core/StoreTokens.h"
#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresBackend.h"
#include "Cloud/Values/PhoneNumber.h"

#include <algorithm>

namespace vt::cloud::postgres {

namespace {

constexpr const char* readOnlyShareSnapshot = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
using Permission = ShareParticipant::Permission;
using Role = ShareParticipant::Role;
using Acceptance = ShareParticipant::AcceptanceStatus;


}  // namespace

// The directory answers one user at a time through the server's functions: a plain SELECT
// shows a user only his own entry, so nobody lists everyone's e-mail and phone.
std::optional<UserIdentity> PostgresBackend::identityOf(const std::string& recordName) {
    auto st = db_->prepare("SELECT email, given, family, phone FROM vt_identity(?)");
    st.bind(1, recordName);
    if (!st.step()) return std::nullopt;
    UserIdentity identity;
    identity.userRecordID = RecordID(recordName);
    identity.hasiCloudAccount = true;
    identity.emailAddress = st.text(0);
    identity.givenName = st.text(1);
    identity.familyName = st.text(2);
    identity.phoneNumber = st.text(3);
    return identity;
}

std::optional<std::string> PostgresBackend::userWithEmail(const std::string& email) {
    auto st = db_->prepare("SELECT vt_identity_by_email(?)");
    st.bind(1, email);
    if (!st.step() || st.isNull(0)) return std::nullopt;
    return st.text(0);
}

std::optional<Share> PostgresBackend::loadShare(const ZoneRow& zone) {
    return SharedStatements::loadShare(*db_, zone, "member", [this](const std::string& user) { return identityOf(user); });
}

void PostgresBackend::noteRemoved(const std::string& user, const ZoneRow& zone) { SharedStatements::noteRemoved(*db_, user, zone, "member"); }

void PostgresBackend::endShare(const ZoneRow& zone) { SharedStatements::endShare(*db_, zone, "member"); }

CloudResult<Share> PostgresBackend::fetchShare(DatabaseScope scope, const ZoneID& zoneID) {
    std::lock_guard lock(mutex_);
    PgTransaction read(*db_, readOnlyShareSnapshot);
    if (auto refused = StoreRules::shares(scope)) return *refused;
    auto zone = resolveZone(scope, zoneID, false);
    if (!zone) return zone.error();
    auto share = loadShare(*zone);
    if (!share) return CloudError(ErrorCode::unknownItem, "zone " + zoneID.zoneName + " is not shared");
    return *share;
}

CloudResult<Share> PostgresBackend::saveShare(const Share& request) {
    std::lock_guard lock(mutex_);
    const ZoneID& zoneID = request.recordID.zoneID;
    if (auto refused = ShareRecords::checkSave(request)) return *refused;
    PgTransaction tx(*db_);
    if (!tx.began()) return serverError();
    if (auto refused = StoreRules::shareSave(zoneID, names_, [&] { return static_cast<bool>(resolveZone(DatabaseScope::sharedScope, zoneID, false)); }))
        return *refused;
    auto zone = resolveZone(DatabaseScope::privateScope, zoneID, true);
    if (!zone) return zone.error();
    if (zoneID.isDefaultZone()) return CloudError(ErrorCode::invalidArguments, "the default zone cannot be shared");

    auto existing = db_->prepare("SELECT tag FROM shares WHERE zone = ?");
    existing.bind(1, zone->id);
    const bool exists = existing.step();
    if (exists && existing.text(0) != request.changeTag) return ShareRecords::staleSave(loadShare(*zone));
    if (!exists && !request.changeTag.empty()) return CloudError(ErrorCode::unknownItem, "the share no longer exists");

    // Everyone after the owner, found in the user directory.
    auto wanted = ShareRecords::wanted(
        request, me_, [this](const std::string& user) { return identityOf(user).has_value(); },
        [this](const std::string& email) { return userWithEmail(email); });
    if (!wanted) return wanted.error();

    // Those left out lose the zone.
    std::vector<std::pair<std::string, int>> stored;
    auto ps = db_->prepare("SELECT member, acceptance FROM share_participants WHERE zone = ?");
    ps.bind(1, zone->id);
    while (ps.step()) stored.emplace_back(ps.text(0), static_cast<int>(ps.integer(1)));
    for (const auto& [user, acceptance] : stored) {
        if (std::any_of(wanted->begin(), wanted->end(), [&](const ShareRecords::Wanted& w) { return w.user == user; })) continue;
        if (acceptance == static_cast<int>(Acceptance::accepted)) noteRemoved(user, *zone);
        auto del = db_->prepare("DELETE FROM share_participants WHERE zone = ? AND member = ?");
        del.bind(1, zone->id).bind(2, user).run();
    }
    int position = 0;
    for (const auto& w : *wanted) {
        auto up = db_->prepare(
            "INSERT INTO share_participants (zone, member, position, role, permission, acceptance) VALUES (?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (zone, member) DO UPDATE SET position = excluded.position, permission = excluded.permission");
        up.bind(1, zone->id).bind(2, w.user).bind(3, ++position).bind(4, static_cast<int>(Role::privateUser))
            .bind(5, static_cast<int>(w.permission)).bind(6, static_cast<int>(Acceptance::pending)).run();
    }

    const std::string encoded = ShareRecords::encodeFields(request);
    if (exists) {
        auto up = db_->prepare("UPDATE shares SET tag = ?, fields = ?, public_permission = ? WHERE zone = ?");
        up.bind(1, StoreTokens::newChangeTag()).bind(2, encoded).bind(3, static_cast<int>(request.publicPermission)).bind(4, zone->id).run();
    } else {
        auto in = db_->prepare("INSERT INTO shares (zone, token, tag, fields, public_permission) VALUES (?, ?, ?, ?, ?)");
        in.bind(1, zone->id).bind(2, StoreTokens::newShareToken()).bind(3, StoreTokens::newChangeTag()).bind(4, encoded).bind(5, static_cast<int>(request.publicPermission)).run();
        auto ref = db_->prepare("UPDATE zones SET share = ? WHERE id = ?");
        ref.bind(1, std::string_view(Share::zoneWideShareRecordName)).bind(2, zone->id).run();
    }
    noteZoneChanged(zone->id, false);
    auto saved = loadShare(*zone);
    if (auto s = tx.commit(); !s || !saved) return serverError();
    return *saved;
}

CloudResult<void> PostgresBackend::deleteShareOf(DatabaseScope scope, const ZoneID& zoneID) {
    std::lock_guard lock(mutex_);
    if (auto refused = StoreRules::shares(scope)) return *refused;
    PgTransaction tx(*db_);
    if (!tx.began()) return serverError();
    auto zone = resolveZone(scope, zoneID, false);
    if (!zone) return zone.error();
    if (!zone->share) return CloudError(ErrorCode::unknownItem, "zone " + zoneID.zoneName + " is not shared");
    if (scope == DatabaseScope::privateScope) {
        endShare(*zone);
        noteZoneChanged(zone->id, false);
    } else {
        // A participant's delete is leaving: the share stays for the others.
        auto leave = db_->prepare("SELECT vt_leave(?)");
        leave.bind(1, zone->id).run();
    }
    if (auto s = tx.commit(); !s) return serverError();
    return {};
}

CloudResult<std::pair<PostgresBackend::ZoneRow, Share>> PostgresBackend::shareForURL(const std::string& url) {
    auto token = StoreTokens::shareTokenOf(url);
    if (!token) return CloudError(ErrorCode::invalidArguments, "not an invitation URL");
    auto present = db_->prepare("SELECT set_config('vantrel.share_token', ?, true)");
    present.bind(1, *token);
    if (!present.run()) return serverError();
    auto st = db_->prepare("SELECT z.id, z.owner, z.name, z.seq, z.share FROM shares s JOIN zones z ON z.id = s.zone WHERE s.token = ?");
    st.bind(1, *token);
    if (!st.step()) return CloudError(ErrorCode::unknownItem, "no share has this URL");
    ZoneRow zone;
    zone.id = st.integer(0);
    zone.owner = st.text(1);
    zone.clientID = names_.clientZoneID(zone.owner, st.text(2));
    zone.seq = st.integer(3);
    if (!st.isNull(4)) zone.share = st.text(4);
    auto share = loadShare(zone);
    if (!share) return CloudError(ErrorCode::unknownItem, "no share has this URL");
    return std::make_pair(std::move(zone), std::move(*share));
}

CloudResult<ShareMetadata> PostgresBackend::fetchShareMetadata(const std::string& url) {
    std::lock_guard lock(mutex_);
    PgTransaction read(*db_, readOnlyShareSnapshot);
    auto found = shareForURL(url);
    if (!found) return found.error();
    ShareMetadata metadata = ShareRecords::metadata(found->first, found->second, me_);
    if (auto refused = ShareRecords::metadataAccess(metadata)) return *refused;
    return metadata;
}

CloudResult<ShareMetadata> PostgresBackend::acceptShare(const std::string& url) {
    std::lock_guard lock(mutex_);
    PgTransaction tx(*db_);
    if (!tx.began()) return serverError();
    auto found = shareForURL(url);
    if (!found) return found.error();
    auto& [zone, share] = *found;
    ShareMetadata metadata = ShareRecords::metadata(zone, share, me_);
    if (zone.owner == me_) return metadata;
    if (metadata.participant && metadata.participant->acceptanceStatus == Acceptance::accepted) return metadata;
    // The server adds or accepts the caller's own participation and notes the change.
    auto accept = db_->prepare("SELECT vt_accept(?)");
    accept.bind(1, *StoreTokens::shareTokenOf(url));
    if (!accept.step()) return serverError();
    if (accept.integer(0) == 1) return CloudError(ErrorCode::permissionFailure, "this user is not invited to the share");
    if (accept.integer(0) == 2) return CloudError(ErrorCode::unknownItem, "no share has this URL");
    auto updated = loadShare(zone);
    if (auto s = tx.commit(); !s || !updated) return serverError();
    return ShareRecords::metadata(zone, *updated, me_);
}

CloudResult<UserIdentity> PostgresBackend::lookUpIdentityByEmail(const std::string& email) {
    std::lock_guard lock(mutex_);
    if (email.empty()) return CloudError(ErrorCode::invalidArguments, "no e-mail address");
    PgTransaction read(*db_, readOnlyShareSnapshot);
    auto user = userWithEmail(email);
    if (!user) return CloudError(ErrorCode::unknownItem, "no user is known as " + email);
    auto identity = identityOf(*user);
    if (!identity) return CloudError(ErrorCode::unknownItem, "no user is known as " + email);
    return *identity;
}

CloudResult<UserIdentity> PostgresBackend::lookUpIdentityByPhoneNumber(const std::string& phoneNumber) {
    std::lock_guard lock(mutex_);
    const std::string phone = normalizedPhoneNumber(phoneNumber);
    if (phone.empty()) return CloudError(ErrorCode::invalidArguments, "not a phone number: " + phoneNumber);
    PgTransaction read(*db_, readOnlyShareSnapshot);
    auto st = db_->prepare("SELECT vt_identity_by_phone(?)");
    st.bind(1, phone);
    if (!st.step() || st.isNull(0)) return CloudError(ErrorCode::unknownItem, "no user is known as " + phoneNumber);
    auto identity = identityOf(st.text(0));
    if (!identity) return CloudError(ErrorCode::unknownItem, "no user is known as " + phoneNumber);
    return *identity;
}

CloudResult<UserIdentity> PostgresBackend::lookUpIdentityByRecordID(const RecordID& userRecordID) {
    std::lock_guard lock(mutex_);
    PgTransaction read(*db_, readOnlyShareSnapshot);
    const std::string name = userRecordID.recordName == defaultOwnerName ? me_ : userRecordID.recordName;
    auto identity = identityOf(name);
    if (!identity) return CloudError(ErrorCode::unknownItem, "no user has the record name " + name);
    return *identity;
}

}  // namespace vt::cloud::postgres
