// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Accounts/PostgresAccountRegistry.h"

#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresStore.h"
#include "StoreServer/Accounts/Secrets.h"

namespace vt::storeserver {

using cloud::FieldCodec;
using cloud::postgres::PgConnection;
using cloud::postgres::PgTransaction;
using cloud::postgres::PostgresStore;

namespace {

// Each user is a user of both pgEnvironments' stores; the production store keeps the rest.
const std::string pgEnvironments[] = {PostgresStore::schemaName(cloud::Environment::development),
                                    PostgresStore::schemaName(cloud::Environment::production)};

// Shared shape for the failures below. The enum value is what callers branch on, and the text is
// for people.
RegistryError pgFailure(RegistryFailure kind, std::string message) { return RegistryError{kind, std::move(message)}; }
// Takes the text from the connection's last error, so call it while the failed statement is still
// the latest thing that connection did.
RegistryError pgStorageError(const PgConnection& db) {
    return pgFailure(RegistryFailure::storage, "the account registry failed: " + db.lastError());
}
RegistryError pgNoUser(const std::string& name) { return pgFailure(RegistryFailure::unknownUser, "there is no user " + name); }

// The order is a contract with pgDeviceFrom, which reads these columns by position. Change both
// together. The token hash is left out, so it never travels in a Device.
constexpr const char* pgDeviceColumns = "id, user_name, name, created, last_seen, revoked";
// Turns the current row of a pgDeviceColumns query into a Device. Call it only after step() has
// returned true.
template <class St>
Device pgDeviceFrom(const St& st) {
    Device device;
    device.id = st.text(0);
    device.userName = st.text(1);
    device.name = st.text(2);
    device.created = FieldCodec::dateOf(st.real(3));
    // A device that has not been noted since it enrolled has NULL here, and lastSeen stays unset
    // instead of becoming a date at zero.
    if (!st.isNull(4)) device.lastSeen = FieldCodec::dateOf(st.real(4));
    // PostgreSQL writes booleans as "t" and "f" in text form.
    device.revoked = st.text(5) == "t";
    return device;
}

// Expects name, email, phone and display_name in that order, as both user queries select them.
template <class St>
UserAccount pgAccountFrom(const St& st) { return {st.text(0), st.text(1), st.text(2), st.text(3)}; }

// Whether the user is one of the server's; nothing when the registry could not tell.
std::optional<bool> pgKnown(PgConnection& db, const std::string& name) {
    // The result has three states, so callers test the optional first (storage failure) and only
    // then its value (no such user).
    auto st = db.prepare("SELECT 1 FROM server_users WHERE name = ?");
    st.bind(1, name);
    if (st.step()) return true;
    // step() returns false both for no row and for a failed query; failed() tells them apart. The
    // queries below follow the same pattern.
    if (st.failed()) return std::nullopt;
    return false;
}

}  // namespace

// Shares ownership of the store, so the store outlives every method here that borrows a connection
// from it.
PostgresAccountRegistry::PostgresAccountRegistry(std::shared_ptr<PostgresStore> store) : store_(std::move(store)) {}
PostgresAccountRegistry::~PostgresAccountRegistry() = default;

RegistryResult<void> PostgresAccountRegistry::addUser(const UserAccount& user) {
    auto db = store_->borrow();
    // One transaction spans both schemas: a failure in the second returns before the commit, so
    // the user is not left in the first alone.
    PgTransaction tx(*db);
    if (!tx.began()) return pgStorageError(*db);
    for (const auto& schema : pgEnvironments) {
        // A schema name cannot be a bound parameter, so it is quoted into the text; the user's own
        // values are bound.
        auto add = db->prepare("SELECT " + PgConnection::quoteIdentifier(schema) + ".vt_add_user(?, ?, ?, ?)");
        add.bind(1, user.name).bind(2, user.emailAddress).bind(3, user.phoneNumber).bind(4, user.displayName);
        if (add.run()) continue;
        // 23505 is PostgreSQL's unique_violation. Any other state is reported as a storage
        // failure.
        if (db->lastState() == "23505") return pgFailure(RegistryFailure::userExists, "there is already a user " + user.name);
        return pgStorageError(*db);
    }
    if (!tx.commit()) return pgStorageError(*db);
    return {};
}

RegistryResult<std::vector<UserAccount>> PostgresAccountRegistry::users() {
    auto db = store_->borrow();
    auto st = db->prepare("SELECT name, email, phone, display_name FROM server_users ORDER BY name");
    std::vector<UserAccount> found;
    while (st.step()) found.push_back(pgAccountFrom(st));
    // The loop also ends when the query fails midway. Without this check a partial list would pass
    // for the complete one.
    if (st.failed()) return pgStorageError(*db);
    return found;
}

RegistryResult<UserAccount> PostgresAccountRegistry::user(const std::string& name) {
    auto db = store_->borrow();
    auto st = db->prepare("SELECT name, email, phone, display_name FROM server_users WHERE name = ?");
    st.bind(1, name);
    if (st.step()) return pgAccountFrom(st);
    if (st.failed()) return pgStorageError(*db);
    return pgNoUser(name);
}

RegistryResult<void> PostgresAccountRegistry::removeUser(const std::string& name) {
    auto db = store_->borrow();
    PgTransaction tx(*db);
    if (!tx.began()) return pgStorageError(*db);
    // His devices and codes go with him; what he stored stays.
    bool removed = false;
    for (const auto& schema : pgEnvironments) {
        auto remove = db->prepare("SELECT " + PgConnection::quoteIdentifier(schema) + ".vt_remove_user(?)");
        remove.bind(1, name);
        // The function call should yield a row even when nobody was removed, so having no row
        // counts as a failure.
        if (!remove.step()) return pgStorageError(*db);
        // One schema having known the user is enough: false from the first and true from the
        // second still counts as removed.
        removed = removed || remove.text(0) == "t";
    }
    // Returns before the commit, as neither schema reported a removal.
    if (!removed) return pgNoUser(name);
    if (!tx.commit()) return pgStorageError(*db);
    return {};
}

RegistryResult<void> PostgresAccountRegistry::addEnrolmentCode(const std::string& userName, const std::string& codeHash, Date expires) {
    auto db = store_->borrow();
    PgTransaction tx(*db);
    if (!tx.began()) return pgStorageError(*db);
    // Checked inside the transaction, so that an unknown name gives unknownUser and not a general
    // storage failure.
    auto exists = pgKnown(*db, userName);
    if (!exists) return pgStorageError(*db);
    if (!*exists) return pgNoUser(userName);
    auto insert = db->prepare("INSERT INTO server_enrolment_codes (code_hash, user_name, expires) VALUES (?, ?, ?)");
    insert.bind(1, codeHash).bind(2, userName).bind(3, FieldCodec::secondsOf(expires));
    // Codes a day past their end are of no more use, not even to say "expired".
    auto sweep = db->prepare("DELETE FROM server_enrolment_codes WHERE expires < ?");
    // The cutoff is measured from the new code's end, not from the clock. With an end at 1000000
    // it is 1000000 - 172800 = 827200, so the row just inserted is never swept.
    sweep.bind(1, FieldCodec::secondsOf(expires) - 2 * 86400.0);
    // Runs strictly left to right and stops at the first failure, so the commit is reached only
    // when both statements succeeded.
    if (!insert.run() || !sweep.run() || !tx.commit()) return pgStorageError(*db);
    return {};
}

RegistryResult<Device> PostgresAccountRegistry::enrol(const std::string& codeHash, Date now, Device device, const std::string& tokenHash) {
    auto db = store_->borrow();
    PgTransaction tx(*db);
    if (!tx.began()) return pgStorageError(*db);
    // Held until the commit: two servers taking one code at once enrol one device.
    auto code = db->prepare("SELECT user_name, expires, used FROM server_enrolment_codes WHERE code_hash = ? FOR UPDATE");
    code.bind(1, codeHash);
    if (!code.step()) {
        if (code.failed()) return pgStorageError(*db);
        return pgFailure(RegistryFailure::codeUnknown, "the enrolment code is unknown");
    }
    // Tested before the expiry, so a code that was used and has since run out reports codeUsed.
    if (code.text(2) == "t") return pgFailure(RegistryFailure::codeUsed, "the enrolment code was used already");
    // The end itself still counts as valid: with expires at 1000, a call at 1000 enrols and one at
    // 1001 is refused.
    if (code.real(1) < FieldCodec::secondsOf(now)) return pgFailure(RegistryFailure::codeExpired, "the enrolment code has expired");
    // The user comes from the code's row and replaces whatever the caller put there. Only the
    // device's id and name are taken from the caller.
    device.userName = code.text(0);
    device.created = now;
    device.revoked = false;
    auto take = db->prepare("UPDATE server_enrolment_codes SET used = true WHERE code_hash = ?");
    take.bind(1, codeHash);
    auto insert = db->prepare("INSERT INTO server_devices (id, user_name, name, token_hash, created) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, device.id).bind(2, device.userName).bind(3, device.name).bind(4, tokenHash).bind(5, FieldCodec::secondsOf(now));
    // Marking the code and adding the device commit together. If the insert fails, the code is not
    // spent.
    if (!take.run() || !insert.run() || !tx.commit()) return pgStorageError(*db);
    return device;
}

RegistryResult<Device> PostgresAccountRegistry::deviceByTokenHash(const std::string& tokenHash) {
    auto db = store_->borrow();
    auto st = db->prepare(std::string("SELECT ") + pgDeviceColumns + " FROM server_devices WHERE token_hash = ?");
    st.bind(1, tokenHash);
    // The query does not filter on revoked, so the caller must look at that flag before accepting
    // the device.
    if (st.step()) return pgDeviceFrom(st);
    if (st.failed()) return pgStorageError(*db);
    return pgFailure(RegistryFailure::unknownDevice, "unknown device token");
}

RegistryResult<std::vector<Device>> PostgresAccountRegistry::devices(const std::string& userName) {
    auto db = store_->borrow();
    // Asked first because an empty device list alone could not tell a user without devices from an
    // unknown name.
    auto exists = pgKnown(*db, userName);
    if (!exists) return pgStorageError(*db);
    if (!*exists) return pgNoUser(userName);
    // The id settles ties between devices created at the same moment, which keeps the order
    // stable.
    auto st = db->prepare(std::string("SELECT ") + pgDeviceColumns + " FROM server_devices WHERE user_name = ? ORDER BY created, id");
    st.bind(1, userName);
    std::vector<Device> found;
    while (st.step()) found.push_back(pgDeviceFrom(st));
    if (st.failed()) return pgStorageError(*db);
    return found;
}

RegistryResult<void> PostgresAccountRegistry::revokeDevice(const std::string& userName, const std::string& deviceID) {
    auto db = store_->borrow();
    // Matching the user as well keeps one user's name from revoking another's device. A device
    // already revoked still matches, so repeating the call succeeds.
    auto st = db->prepare("UPDATE server_devices SET revoked = true WHERE user_name = ? AND id = ?");
    st.bind(1, userName).bind(2, deviceID);
    if (!st.run()) return pgStorageError(*db);
    if (st.affectedRows() == 0) return pgFailure(RegistryFailure::unknownDevice, userName + " has no device " + deviceID);
    return {};
}

void PostgresAccountRegistry::noteSeen(const std::string& deviceID, Date when) {
    auto db = store_->borrow();
    // At most once a minute per device, so busy devices do not write on every call.
    auto st = db->prepare("UPDATE server_devices SET last_seen = ?1 WHERE id = ?2 AND (last_seen IS NULL OR last_seen < ?1 - 60)");
    // Both uses of ?1 take this one value. With last_seen at 1000, a call at 1060 writes nothing
    // and one at 1061 does; a time earlier than the stored one never moves it back.
    st.bind(1, FieldCodec::secondsOf(when)).bind(2, deviceID);
    (void)st.run();
}

RegistryResult<std::string> PostgresAccountRegistry::serverSecret() {
    auto db = store_->borrow();
    // The first server to ask makes it; one that asks at the same time reads the same.
    auto made = db->prepare("INSERT INTO server_secrets (name, secret) VALUES ('ticket_secret', ?) ON CONFLICT (name) DO NOTHING");
    // A fresh token is made on every call, but it is stored only if the row does not exist yet;
    // otherwise it is dropped.
    made.bind(1, Secrets::randomToken(32));
    if (!made.run()) return pgStorageError(*db);
    // Read back instead of returning the token made above, which may have lost to an existing row.
    // Returning that one would give servers different secrets.
    auto read = db->prepare("SELECT secret FROM server_secrets WHERE name = 'ticket_secret'");
    // After the insert the row must exist, so finding none is a storage failure too.
    if (!read.step()) return pgStorageError(*db);
    return read.text(0);
}

}  // namespace vt::storeserver
