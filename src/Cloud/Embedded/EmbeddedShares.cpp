// SPDX-License-Identifier: GPL-3.0-or-later
// Zone-wide shares of the embedded store: who may see and write a zone is decided here,
// on every call, from the participants table; clients are never trusted with it.
#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Core/ShareRecords.h"
#include "Cloud/Core/StoreTokens.h"
#include "Cloud/Embedded/ChangeSignal.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Cloud/Embedded/SQLiteConnection.h"
#include "Cloud/Values/PhoneNumber.h"

#include <algorithm>

namespace vt::cloud::embedded {

namespace {

using Permission = ShareParticipant::Permission;
using Role = ShareParticipant::Role;
using Acceptance = ShareParticipant::AcceptanceStatus;


}  // namespace

std::optional<UserIdentity> EmbeddedBackend::identityOf(const std::string& recordName) {
    auto known = db_->prepare("SELECT 1 FROM users WHERE record_name = ?");
    known.bind(1, recordName);
    if (!known.step()) return std::nullopt;
    UserIdentity identity;
    identity.userRecordID = RecordID(recordName);
    identity.hasiCloudAccount = true;
    auto st = db_->prepare("SELECT email, given, family, phone FROM identities WHERE record_name = ?");
    st.bind(1, recordName);
    if (st.step()) {
        identity.emailAddress = st.text(0);
        identity.givenName = st.text(1);
        identity.familyName = st.text(2);
        identity.phoneNumber = st.text(3);
    }
    return identity;
}

std::optional<Share> EmbeddedBackend::loadShare(const ZoneRow& zone) {
    return SharedStatements::loadShare(*db_, zone, "user", [this](const std::string& user) { return identityOf(user); });
}

void EmbeddedBackend::noteRemoved(const std::string& user, const ZoneRow& zone) { SharedStatements::noteRemoved(*db_, user, zone, "user"); }

void EmbeddedBackend::endShare(const ZoneRow& zone) { SharedStatements::endShare(*db_, zone, "user"); }

CloudResult<Share> EmbeddedBackend::fetchShare(DatabaseScope scope, const ZoneID& zoneID) {
    std::lock_guard lock(mutex_);
    ReadTransaction read(*db_);
    if (auto refused = StoreRules::shares(scope)) return *refused;
    auto zone = resolveZone(scope, zoneID, false);
    if (!zone) return zone.error();
    auto share = loadShare(*zone);
    if (!share) return CloudError(ErrorCode::unknownItem, "zone " + zoneID.zoneName + " is not shared");
    return *share;
}

CloudResult<Share> EmbeddedBackend::saveShare(const Share& request) {
    std::lock_guard lock(mutex_);
    const ZoneID& zoneID = request.recordID.zoneID;
    if (auto refused = ShareRecords::checkSave(request)) return *refused;
    WriteTransaction tx(*db_);
    if (!tx.began()) return CloudError(ErrorCode::zoneBusy, db_->lastError());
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

    // Those who had the zone learn of the change, those who lose it among them.
    std::set<std::string> audience;
    addAudience(zone->id, audience);

    // Everyone after the owner, found in the user directory.
    auto wanted = ShareRecords::wanted(
        request, me_, [this](const std::string& user) { return identityOf(user).has_value(); },
        [this](const std::string& email) -> std::optional<std::string> {
            auto st = db_->prepare("SELECT record_name FROM identities WHERE email = ? COLLATE NOCASE ORDER BY record_name");
            st.bind(1, email);
            if (st.step()) return st.text(0);
            return std::nullopt;
        });
    if (!wanted) return wanted.error();

    // Those left out lose the zone.
    std::vector<std::pair<std::string, int>> stored;
    auto ps = db_->prepare("SELECT user, acceptance FROM share_participants WHERE zone = ?");
    ps.bind(1, zone->id);
    while (ps.step()) stored.emplace_back(ps.text(0), static_cast<int>(ps.integer(1)));
    for (const auto& [user, acceptance] : stored) {
        if (std::any_of(wanted->begin(), wanted->end(), [&](const ShareRecords::Wanted& w) { return w.user == user; })) continue;
        if (acceptance == static_cast<int>(Acceptance::accepted)) noteRemoved(user, *zone);
        auto del = db_->prepare("DELETE FROM share_participants WHERE zone = ? AND user = ?");
        del.bind(1, zone->id).bind(2, user).run();
    }
    int position = 0;
    for (const auto& w : *wanted) {
        auto up = db_->prepare(
            "INSERT INTO share_participants (zone, user, position, role, permission, acceptance) VALUES (?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (zone, user) DO UPDATE SET position = excluded.position, permission = excluded.permission");
        up.bind(1, zone->id).bind(2, w.user).bind(3, ++position).bind(4, static_cast<int>(Role::privateUser))
            .bind(5, static_cast<int>(w.permission)).bind(6, static_cast<int>(Acceptance::pending)).run();
    }

    const std::string encoded = ShareRecords::encodeFields(request);
    if (exists) {
        auto up = db_->prepare("UPDATE shares SET tag = ?, fields = ? WHERE zone = ?");
        up.bind(1, StoreTokens::newChangeTag()).bind(2, encoded).bind(3, zone->id).run();
    } else {
        auto in = db_->prepare("INSERT INTO shares (zone, token, tag, fields) VALUES (?, ?, ?, ?)");
        in.bind(1, zone->id).bind(2, StoreTokens::newShareToken()).bind(3, StoreTokens::newChangeTag()).bind(4, encoded).run();
        auto ref = db_->prepare("UPDATE zones SET share = ? WHERE id = ?");
        ref.bind(1, std::string_view(Share::zoneWideShareRecordName)).bind(2, zone->id).run();
    }
    noteZoneChanged(zone->id, false);
    addAudience(zone->id, audience);
    auto saved = loadShare(*zone);
    if (auto s = tx.commit(); !s || !saved) return CloudError(ErrorCode::serviceUnavailable, db_->lastError());
    signal_->notify(audience);
    return *saved;
}

CloudResult<void> EmbeddedBackend::deleteShareOf(DatabaseScope scope, const ZoneID& zoneID) {
    std::lock_guard lock(mutex_);
    if (auto refused = StoreRules::shares(scope)) return *refused;
    WriteTransaction tx(*db_);
    if (!tx.began()) return CloudError(ErrorCode::zoneBusy, db_->lastError());
    auto zone = resolveZone(scope, zoneID, false);
    if (!zone) return zone.error();
    if (!zone->share) return CloudError(ErrorCode::unknownItem, "zone " + zoneID.zoneName + " is not shared");
    std::set<std::string> audience;
    addAudience(zone->id, audience);
    if (scope == DatabaseScope::privateScope) {
        endShare(*zone);
        noteZoneChanged(zone->id, false);
    } else {
        // A participant's delete is leaving: the share stays for the others.
        auto leave = db_->prepare("UPDATE share_participants SET acceptance = ? WHERE zone = ? AND user = ?");
        leave.bind(1, static_cast<int>(Acceptance::removed)).bind(2, zone->id).bind(3, me_).run();
        noteRemoved(me_, *zone);
    }
    if (auto s = tx.commit(); !s) return CloudError(ErrorCode::serviceUnavailable, db_->lastError());
    signal_->notify(audience);
    return {};
}

CloudResult<std::pair<EmbeddedBackend::ZoneRow, Share>> EmbeddedBackend::shareForURL(const std::string& url) {
    auto token = StoreTokens::shareTokenOf(url);
    if (!token) return CloudError(ErrorCode::invalidArguments, "not an invitation URL");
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

CloudResult<ShareMetadata> EmbeddedBackend::fetchShareMetadata(const std::string& url) {
    std::lock_guard lock(mutex_);
    ReadTransaction read(*db_);
    auto found = shareForURL(url);
    if (!found) return found.error();
    ShareMetadata metadata = ShareRecords::metadata(found->first, found->second, me_);
    if (auto refused = ShareRecords::metadataAccess(metadata)) return *refused;
    return metadata;
}

CloudResult<ShareMetadata> EmbeddedBackend::acceptShare(const std::string& url) {
    std::lock_guard lock(mutex_);
    WriteTransaction tx(*db_);
    if (!tx.began()) return CloudError(ErrorCode::zoneBusy, db_->lastError());
    auto found = shareForURL(url);
    if (!found) return found.error();
    auto& [zone, share] = *found;
    ShareMetadata metadata = ShareRecords::metadata(zone, share, me_);
    if (zone.owner == me_) return metadata;
    if (metadata.participant) {
        if (metadata.participant->acceptanceStatus == Acceptance::accepted) return metadata;
        auto up = db_->prepare("UPDATE share_participants SET acceptance = ? WHERE zone = ? AND user = ?");
        up.bind(1, static_cast<int>(Acceptance::accepted)).bind(2, zone.id).bind(3, me_).run();
    } else if (share.publicPermission == Permission::readOnly || share.publicPermission == Permission::readWrite) {
        auto in = db_->prepare(
            "INSERT INTO share_participants (zone, user, position, role, permission, acceptance) "
            "SELECT ?1, ?2, COALESCE(MAX(position), 0) + 1, ?3, ?4, ?5 FROM share_participants WHERE zone = ?1");
        in.bind(1, zone.id).bind(2, me_).bind(3, static_cast<int>(Role::publicUser))
            .bind(4, static_cast<int>(share.publicPermission)).bind(5, static_cast<int>(Acceptance::accepted)).run();
    } else {
        return CloudError(ErrorCode::permissionFailure, "this user is not invited to the share");
    }
    // The zone now shows in the caller's shared database changes.
    noteZoneChanged(zone.id, false);
    std::set<std::string> audience;
    addAudience(zone.id, audience);
    auto updated = loadShare(zone);
    if (auto s = tx.commit(); !s || !updated) return CloudError(ErrorCode::serviceUnavailable, db_->lastError());
    signal_->notify(audience);
    return ShareRecords::metadata(zone, *updated, me_);
}

CloudResult<UserIdentity> EmbeddedBackend::lookUpIdentityByEmail(const std::string& email) {
    std::lock_guard lock(mutex_);
    if (email.empty()) return CloudError(ErrorCode::invalidArguments, "no e-mail address");
    ReadTransaction read(*db_);
    auto st = db_->prepare("SELECT record_name FROM identities WHERE email = ? COLLATE NOCASE ORDER BY record_name");
    st.bind(1, email);
    if (!st.step()) return CloudError(ErrorCode::unknownItem, "no user is known as " + email);
    auto identity = identityOf(st.text(0));
    if (!identity) return CloudError(ErrorCode::unknownItem, "no user is known as " + email);
    return *identity;
}

CloudResult<UserIdentity> EmbeddedBackend::lookUpIdentityByPhoneNumber(const std::string& phoneNumber) {
    std::lock_guard lock(mutex_);
    const std::string phone = normalizedPhoneNumber(phoneNumber);
    if (phone.empty()) return CloudError(ErrorCode::invalidArguments, "not a phone number: " + phoneNumber);
    ReadTransaction read(*db_);
    auto st = db_->prepare("SELECT record_name FROM identities WHERE phone = ? ORDER BY record_name");
    st.bind(1, phone);
    if (!st.step()) return CloudError(ErrorCode::unknownItem, "no user is known as " + phoneNumber);
    auto identity = identityOf(st.text(0));
    if (!identity) return CloudError(ErrorCode::unknownItem, "no user is known as " + phoneNumber);
    return *identity;
}

CloudResult<UserIdentity> EmbeddedBackend::lookUpIdentityByRecordID(const RecordID& userRecordID) {
    std::lock_guard lock(mutex_);
    ReadTransaction read(*db_);
    const std::string name = userRecordID.recordName == defaultOwnerName ? me_ : userRecordID.recordName;
    auto identity = identityOf(name);
    if (!identity) return CloudError(ErrorCode::unknownItem, "no user has the record name " + name);
    return *identity;
}

}  // namespace vt::cloud::embedded
