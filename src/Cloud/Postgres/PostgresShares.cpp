// SPDX-License-Identifier: GPL-3.0-or-later
// Zone-wide shares on the server. The participants table decides who sees and writes a
// zone, and the server's row-level security applies it whatever this client does; accepting
// and leaving are functions on the server, since a participant may not edit that table.
#include "Cloud/Core/ShareRecords.h"
#include "Cloud/Core/StoreTokens.h"
#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresBackend.h"

namespace vt::cloud::postgres {

// The share requests' reads and writes; a write runs in one transaction.
struct PostgresBackend::ShareWriter final : StatementShareStorage<PgConnection> {
    explicit ShareWriter(PostgresBackend& backend) : StatementShareStorage(*backend.db_, backend.names_, participantColumn), b(backend) {}

    // The directory answers one user at a time through the server's functions: a plain SELECT
    // shows a user only his own entry, so nobody lists everyone's e-mail and phone.
    std::optional<UserIdentity> identity(const std::string& recordName) override {
        auto st = db_.prepare("SELECT email, given, family, phone FROM vt_identity(?)");
        st.bind(1, recordName);
        if (!st.step()) return std::nullopt;
        return SharedStatements::directoryIdentity(recordName, &st);
    }
    // The server counts each look-up against the caller and answers only for verified addresses.
    FoundUser userWithEmail(const std::string& email) override { return userBy("SELECT vt_identity_by_email(?)", email); }
    FoundUser userWithPhone(const std::string& phone) override { return userBy("SELECT vt_identity_by_phone(?)", phone); }

    std::optional<CloudError> begin() override {
        tx.emplace(db_);
        if (tx->began()) return std::nullopt;
        return b.serverError();
    }
    std::optional<CloudError> commit() override {
        if (!tx->commit()) return b.serverError();
        return std::nullopt;
    }
    CloudResult<StoredZone> resolve(DatabaseScope scope, const ZoneID& id, bool forWriting) override {
        return b.resolveZone(scope, id, forWriting);
    }
    // The token is presented to the server for this transaction before its share is read.
    CloudResult<StoredZone> zoneOfToken(const std::string& token) override {
        auto present = db_.prepare("SELECT set_config('vantrel.share_token', ?, true)");
        present.bind(1, token);
        if (!present.run()) return b.serverError();
        return StatementShareStorage::zoneOfToken(token);
    }
    void writeShare(const StoredZone& zone, bool exists, const Share& request) override {
        const std::string encoded = ShareRecords::encodeFields(request);
        const int publicPermission = static_cast<int>(request.publicPermission);
        if (exists) {
            auto up = db_.prepare("UPDATE shares SET tag = ?, fields = ?, public_permission = ? WHERE zone = ?");
            up.bind(1, StoreTokens::newChangeTag()).bind(2, encoded).bind(3, publicPermission).bind(4, zone.id).run();
            return;
        }
        auto in = db_.prepare("INSERT INTO shares (zone, token, tag, fields, public_permission) VALUES (?, ?, ?, ?, ?)");
        in.bind(1, zone.id).bind(2, StoreTokens::newShareToken()).bind(3, StoreTokens::newChangeTag()).bind(4, encoded).bind(5, publicPermission).run();
        referToShare(zone);
    }
    // Only the owner's functions take a participant off or end the share: users delete no rows,
    // and the server records who lost the zone.
    void noteRemoved(const std::string&, const StoredZone&) override {}
    void removeParticipant(const StoredZone& zone, const std::string& user) override {
        auto st = db_.prepare("SELECT vt_remove_participant(?, ?)");
        st.bind(1, zone.id).bind(2, user).run();
    }
    void endShare(const StoredZone& zone) override {
        auto st = db_.prepare("SELECT vt_end_share(?)");
        st.bind(1, zone.id).run();
    }
    // The server tells those who have the zone.
    void willChange(const StoredZone&) override {}
    void noteChanged(const StoredZone& zone) override { b.noteZoneChanged(zone.id, false); }
    void leave(const StoredZone& zone) override {
        auto leave = db_.prepare("SELECT vt_leave(?)");
        leave.bind(1, zone.id).run();
    }
    // The server adds or accepts the caller's own participation and notes the change.
    std::optional<CloudError> join(const StoredZone&, const ShareMetadata&, const std::string& token) override {
        auto accept = db_.prepare("SELECT vt_accept(?)");
        accept.bind(1, token);
        if (!accept.step()) return b.serverError();
        if (accept.integer(0) == 1) return CloudError(ErrorCode::permissionFailure, "this user is not invited to the share");
        if (accept.integer(0) == 2) return CloudError(ErrorCode::unknownItem, "no share has this URL");
        return std::nullopt;
    }

    PostgresBackend& b;
    std::optional<PgTransaction> tx;

private:
    FoundUser userBy(const char* select, const std::string& value) {
        auto st = db_.prepare(select);
        st.bind(1, value);
        if (!st.step()) return st.failed() ? FoundUser(b.serverError()) : FoundUser(std::optional<std::string>());
        if (st.isNull(0)) return std::optional<std::string>();
        return std::optional<std::string>(st.text(0));
    }
};

std::unique_ptr<ShareStorage> PostgresBackend::shareStorage() { return std::make_unique<ShareWriter>(*this); }

}  // namespace vt::cloud::postgres
