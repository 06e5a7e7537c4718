// SPDX-License-Identifier: GPL-3.0-or-later
// Zone-wide shares of the embedded store: who may see and write a zone is decided on every
// call, from the participants table (ShareRecords); clients are never trusted with it.
#include "Cloud/Core/ShareRecords.h"
#include "Cloud/Core/StoreTokens.h"
#include "Cloud/Embedded/ChangeSignal.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Cloud/Embedded/SQLiteConnection.h"

namespace vt::cloud::embedded {

using Acceptance = ShareParticipant::AcceptanceStatus;

// The share requests' reads and writes; a write runs in one BEGIN IMMEDIATE transaction, and
// whose processes learn of it is gathered on the way.
struct EmbeddedBackend::ShareWriter final : StatementShareStorage<SQLiteConnection> {
    explicit ShareWriter(EmbeddedBackend& backend) : StatementShareStorage(*backend.db_, backend.names_, participantColumn), b(backend) {}

    std::optional<UserIdentity> identity(const std::string& recordName) override {
        auto known = db_.prepare("SELECT 1 FROM users WHERE record_name = ?");
        known.bind(1, recordName);
        if (!known.step()) return std::nullopt;
        auto st = db_.prepare("SELECT email, given, family, phone FROM identities WHERE record_name = ?");
        st.bind(1, recordName);
        return SharedStatements::directoryIdentity(recordName, st.step() ? &st : nullptr);
    }
    std::optional<std::string> userWithEmail(const std::string& email) override {
        auto st = db_.prepare("SELECT record_name FROM identities WHERE email = ? COLLATE NOCASE ORDER BY record_name");
        st.bind(1, email);
        if (!st.step()) return std::nullopt;
        return st.text(0);
    }
    std::optional<std::string> userWithPhone(const std::string& phone) override {
        auto st = db_.prepare("SELECT record_name FROM identities WHERE phone = ? ORDER BY record_name");
        st.bind(1, phone);
        if (!st.step()) return std::nullopt;
        return st.text(0);
    }

    std::optional<CloudError> begin() override {
        tx.emplace(db_);
        if (tx->began()) return std::nullopt;
        return CloudError(ErrorCode::zoneBusy, db_.lastError());
    }
    std::optional<CloudError> commit() override {
        if (!tx->commit()) return CloudError(ErrorCode::serviceUnavailable, db_.lastError());
        committed = true;
        return std::nullopt;
    }
    CloudResult<StoredZone> resolve(DatabaseScope scope, const ZoneID& id, bool forWriting) override {
        return b.resolveZone(scope, id, forWriting);
    }
    void writeShare(const StoredZone& zone, bool exists, const Share& request) override {
        const std::string encoded = ShareRecords::encodeFields(request);
        if (exists) {
            auto up = db_.prepare("UPDATE shares SET tag = ?, fields = ? WHERE zone = ?");
            up.bind(1, StoreTokens::newChangeTag()).bind(2, encoded).bind(3, zone.id).run();
            return;
        }
        auto in = db_.prepare("INSERT INTO shares (zone, token, tag, fields) VALUES (?, ?, ?, ?)");
        in.bind(1, zone.id).bind(2, StoreTokens::newShareToken()).bind(3, StoreTokens::newChangeTag()).bind(4, encoded).run();
        referToShare(zone);
    }
    void willChange(const StoredZone& zone) override { b.addAudience(zone.id, audience); }
    void noteChanged(const StoredZone& zone) override {
        b.noteZoneChanged(zone.id, false);
        b.addAudience(zone.id, audience);
    }
    void leave(const StoredZone& zone) override {
        auto leave = db_.prepare("UPDATE share_participants SET acceptance = ? WHERE zone = ? AND user = ?");
        leave.bind(1, static_cast<int>(Acceptance::removed)).bind(2, zone.id).bind(3, b.me_).run();
        noteRemoved(b.me_, zone);
    }
    std::optional<CloudError> join(const StoredZone& zone, const ShareMetadata& metadata, const std::string&) override {
        if (metadata.participant) {
            auto up = db_.prepare("UPDATE share_participants SET acceptance = ? WHERE zone = ? AND user = ?");
            up.bind(1, static_cast<int>(Acceptance::accepted)).bind(2, zone.id).bind(3, b.me_).run();
        } else {
            auto in = db_.prepare(
                "INSERT INTO share_participants (zone, user, position, role, permission, acceptance) "
                "SELECT ?1, ?2, COALESCE(MAX(position), 0) + 1, ?3, ?4, ?5 FROM share_participants WHERE zone = ?1");
            in.bind(1, zone.id).bind(2, b.me_).bind(3, static_cast<int>(ShareParticipant::Role::publicUser))
                .bind(4, static_cast<int>(metadata.share.publicPermission)).bind(5, static_cast<int>(Acceptance::accepted)).run();
        }
        // The zone now shows in the caller's shared database changes.
        noteChanged(zone);
        return std::nullopt;
    }

    EmbeddedBackend& b;
    std::optional<WriteTransaction> tx;
    std::set<std::string> audience;
    bool committed = false;
};

CloudResult<Share> EmbeddedBackend::fetchShare(DatabaseScope scope, const ZoneID& zoneID) {
    std::lock_guard lock(mutex_);
    ReadTransaction read(*db_);
    ShareWriter store(*this);
    return ShareRecords::fetch(scope, zoneID, store);
}

CloudResult<Share> EmbeddedBackend::saveShare(const Share& request) {
    std::lock_guard lock(mutex_);
    ShareWriter store(*this);
    auto saved = ShareRecords::save(request, names_, store);
    // Those who had the zone learn of the change, those who lose it among them.
    if (store.committed) signal_->notify(store.audience);
    return saved;
}

CloudResult<void> EmbeddedBackend::deleteShareOf(DatabaseScope scope, const ZoneID& zoneID) {
    std::lock_guard lock(mutex_);
    ShareWriter store(*this);
    auto deleted = ShareRecords::remove(scope, zoneID, store);
    if (store.committed) signal_->notify(store.audience);
    return deleted;
}

CloudResult<ShareMetadata> EmbeddedBackend::fetchShareMetadata(const std::string& url) {
    std::lock_guard lock(mutex_);
    ReadTransaction read(*db_);
    ShareWriter store(*this);
    return ShareRecords::fetchMetadata(url, names_, store);
}

CloudResult<ShareMetadata> EmbeddedBackend::acceptShare(const std::string& url) {
    std::lock_guard lock(mutex_);
    ShareWriter store(*this);
    auto accepted = ShareRecords::accept(url, names_, store);
    if (store.committed) signal_->notify(store.audience);
    return accepted;
}

CloudResult<UserIdentity> EmbeddedBackend::lookUpIdentityByEmail(const std::string& email) {
    std::lock_guard lock(mutex_);
    ReadTransaction read(*db_);
    ShareWriter directory(*this);
    return ShareRecords::identityByEmail(email, directory);
}

CloudResult<UserIdentity> EmbeddedBackend::lookUpIdentityByPhoneNumber(const std::string& phoneNumber) {
    std::lock_guard lock(mutex_);
    ReadTransaction read(*db_);
    ShareWriter directory(*this);
    return ShareRecords::identityByPhoneNumber(phoneNumber, directory);
}

CloudResult<UserIdentity> EmbeddedBackend::lookUpIdentityByRecordID(const RecordID& userRecordID) {
    std::lock_guard lock(mutex_);
    ReadTransaction read(*db_);
    ShareWriter directory(*this);
    return ShareRecords::identityByRecordID(userRecordID, names_, directory);
}

}  // namespace vt::cloud::embedded
