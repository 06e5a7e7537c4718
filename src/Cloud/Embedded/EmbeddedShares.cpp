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
    // Shares the backend's one connection, so statements prepared here and in the base class run
    // inside whatever transaction begin() has open. The writer keeps a reference to the backend
    // and must not outlive it.
    explicit ShareWriter(EmbeddedBackend& backend) : StatementShareStorage(*backend.db_, backend.names_, participantColumn), b(backend) {}

    std::optional<UserIdentity> identity(const std::string& recordName) override {
        auto known = db_.prepare("SELECT 1 FROM users WHERE record_name = ?");
        known.bind(1, recordName);
        if (!known.step()) return std::nullopt;
        auto st = db_.prepare("SELECT email, given, family, phone FROM identities WHERE record_name = ?");
        st.bind(1, recordName);
        // A known user may have no identities row; the null pointer then stands for missing
        // details, and the user still gets an identity.
        return SharedStatements::directoryIdentity(recordName, st.step() ? &st : nullptr);
    }
    FoundUser userWithEmail(const std::string& email) override {
        // NOCASE folds ASCII letters only: ANN finds ann, but É does not find é. When several
        // users match, the order makes the lowest record name the answer each time.
        auto st = db_.prepare("SELECT record_name FROM identities WHERE email = ? COLLATE NOCASE ORDER BY record_name");
        st.bind(1, email);
        if (!st.step()) return std::optional<std::string>();
        return std::optional<std::string>(st.text(0));
    }
    FoundUser userWithPhone(const std::string& phone) override {
        auto st = db_.prepare("SELECT record_name FROM identities WHERE phone = ? ORDER BY record_name");
        st.bind(1, phone);
        if (!st.step()) return std::optional<std::string>();
        return std::optional<std::string>(st.text(0));
    }

    std::optional<CloudError> begin() override {
        // Takes the write lock before anything is read, so what a request checks cannot be changed
        // by another process before it writes. A writer destroyed without commit() rolls back
        // through this member.
        tx.emplace(db_);
        if (tx->began()) return std::nullopt;
        return CloudError(ErrorCode::zoneBusy, db_.lastError());
    }
    // Those who had the zone learn of the change, those who lose it among them.
    std::optional<CloudError> commit() override {
        // A failed commit has already been rolled back by WriteTransaction, and nobody is
        // notified.
        if (!tx->commit()) return CloudError(ErrorCode::serviceUnavailable, db_.lastError());
        // Only after the commit, so that a process woken by this reads the new state.
        b.signal_->notify(audience);
        return std::nullopt;
    }
    CloudResult<StoredZone> resolve(DatabaseScope scope, const ZoneID& id, bool forWriting) override {
        return b.resolveZone(scope, id, forWriting);
    }
    void writeShare(const StoredZone& zone, bool exists, const Share& request) override {
        const std::string encoded = ShareRecords::encodeFields(request);
        if (exists) {
            auto up = db_.prepare("UPDATE shares SET tag = ?, fields = ? WHERE zone = ?");
            // The token stays as it was; only the tag and the fields are replaced.
            up.bind(1, StoreTokens::newChangeTag()).bind(2, encoded).bind(3, zone.id).run();
            return;
        }
        auto in = db_.prepare("INSERT INTO shares (zone, token, tag, fields) VALUES (?, ?, ?, ?)");
        in.bind(1, zone.id).bind(2, StoreTokens::newShareToken()).bind(3, StoreTokens::newChangeTag()).bind(4, encoded).run();
        referToShare(zone);
    }
    // Must run before the change: someone about to be removed still counts as an accepted
    // participant here. With A and B before and A and C after, noteChanged() brings the set to A,
    // B and C.
    void willChange(const StoredZone& zone) override { b.addAudience(zone.id, audience); }
    void noteChanged(const StoredZone& zone) override {
        b.noteZoneChanged(zone.id, false);
        b.addAudience(zone.id, audience);
    }
    void leave(const StoredZone& zone) override {
        // The row is kept and only marked, so position, role and permission survive.
        auto leave = db_.prepare("UPDATE share_participants SET acceptance = ? WHERE zone = ? AND user = ?");
        leave.bind(1, static_cast<int>(Acceptance::removed)).bind(2, zone.id).bind(3, b.me_).run();
        noteRemoved(b.me_, zone);
    }
    std::optional<CloudError> join(const StoredZone& zone, const ShareMetadata& metadata, const std::string&) override {
        // Someone already listed keeps the role and permission they were given; only the
        // acceptance changes.
        if (metadata.participant) {
            auto up = db_.prepare("UPDATE share_participants SET acceptance = ? WHERE zone = ? AND user = ?");
            up.bind(1, static_cast<int>(Acceptance::accepted)).bind(2, zone.id).bind(3, b.me_).run();
        } else {
            // MAX without GROUP BY yields one row even for a zone with no participants, so the
            // insert still happens, at position 1. Positions 1, 2 and 5 give 6: gaps are not
            // refilled.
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
};

// A new writer each time, so no transaction or audience carries over from an earlier one.
std::unique_ptr<ShareStorage> EmbeddedBackend::shareStorage() { return std::make_unique<ShareWriter>(*this); }

}  // namespace vt::cloud::embedded
