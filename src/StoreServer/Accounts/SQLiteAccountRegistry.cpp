// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Accounts/SQLiteAccountRegistry.h"

#include "Cloud/Embedded/SQLiteConnection.h"
#include "Platform/Files/PrivateFiles.h"
#include "StoreServer/Accounts/Secrets.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace vt::storeserver {

using cloud::embedded::SQLiteConnection;
using cloud::embedded::Statement;
using cloud::embedded::WriteTransaction;

namespace {

// Keeps the users, their devices, enrolment codes and the server's settings in one SQLite file.
// open() prepares the file and its tables before the object exists. Calls that change something,
// and serverSecret(), hold mutex_ and use the one connection db_; the lookups borrow a connection
// from readers_ and do not wait for that mutex. A device comes into being through
// addEnrolmentCode() and then enrol(), which spends the code, and is later found by
// deviceByTokenHash(). Tokens and codes arrive here already hashed.
constexpr const char* schema = R"SQL(
CREATE TABLE IF NOT EXISTS users (
  name TEXT PRIMARY KEY, email TEXT NOT NULL, phone TEXT NOT NULL, display TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS devices (
  id TEXT PRIMARY KEY, user TEXT NOT NULL, name TEXT NOT NULL, token_hash TEXT NOT NULL UNIQUE,
  created REAL NOT NULL, last_seen REAL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS devices_by_user ON devices (user);
CREATE TABLE IF NOT EXISTS enrolment_codes (
  hash TEXT PRIMARY KEY, user TEXT NOT NULL, expires REAL NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS server_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL";

// Dates are stored as REAL seconds since the epoch. Near 1.7 billion seconds a double moves in
// steps of about 0.24 microseconds, so a date read back can differ slightly from the one written:
// do not compare the two for equality.
double secondsOf(Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }
Date dateOf(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

RegistryError failure(RegistryFailure kind, std::string message) { return RegistryError{kind, std::move(message)}; }

// Reads a row by position, so it fits just those statements that select deviceColumns. Column
// indexes start at 0 here, while bind() counts from 1. A NULL last_seen leaves lastSeen unset,
// which means the device has not been seen yet.
Device deviceFrom(const Statement& st) {
    Device device;
    device.id = st.text(0);
    device.userName = st.text(1);
    device.name = st.text(2);
    device.created = dateOf(st.real(3));
    if (!st.isNull(4)) device.lastSeen = dateOf(st.real(4));
    device.revoked = st.integer(5) != 0;
    return device;
}

// The order is the one deviceFrom() reads: id is 0 and revoked is 5. A column added or moved here
// has to change there too.
constexpr const char* deviceColumns = "id, user, name, created, last_seen, revoked";

// Every call signs in through a reader: when none comes back in this long the registry is stuck
// (a reader itself waits as long on a busy file), and the call is better answered "unavailable",
// which its client retries, than left holding a server thread past its deadline.
constexpr std::chrono::milliseconds readerWait{10000};

// Why this thread's last reader could not be opened (the pool opens it on the borrowing thread).
thread_local std::string readerOpenFailure;

}  // namespace

// The pool's opener uses file_, which the class declares before readers_ and which is therefore
// set first. The opener also holds `this`, so the object has to stay where it was made.
SQLiteAccountRegistry::SQLiteAccountRegistry(std::filesystem::path file, std::unique_ptr<SQLiteConnection> db)
    : file_(std::move(file)), db_(std::move(db)), readers_([this] { return openReader(); }, readers, readers) {}
// Defined here because the header only forward-declares SQLiteConnection, and destroying the
// unique_ptr needs the whole type.
SQLiteAccountRegistry::~SQLiteAccountRegistry() = default;

// Does not create the tables: open() has done that before an object with a pool exists. The reason
// for a null goes to readerOpenFailure, where reader() picks it up on the same thread.
std::unique_ptr<SQLiteConnection> SQLiteAccountRegistry::openReader() {
    auto opened = SQLiteConnection::open(file_);
    if (opened) return std::move(*opened);
    readerOpenFailure = opened.error().message;
    return nullptr;
}

// For calls on db_, made with mutex_ still held: lastError() belongs to the connection, and
// another thread's statement could replace the message. Lookups pass their borrowed connection to
// the other overload instead.
RegistryError SQLiteAccountRegistry::storageError() const { return storageError(*db_); }

RegistryError SQLiteAccountRegistry::storageError(const SQLiteConnection& db) const {
    return failure(RegistryFailure::storage, "the account registry failed: " + db.lastError());
}

RegistryResult<SQLiteAccountRegistry::Readers::Lease> SQLiteAccountRegistry::reader() {
    // The thread may still hold the reason of an earlier call. Without the clearing, a pool that
    // is just busy would be reported with that old failure to open.
    readerOpenFailure.clear();
    auto lease = readers_.borrow(readerWait);
    if (lease) return lease;
    if (readerOpenFailure.empty()) return failure(RegistryFailure::storage, "every reader of " + file_.string() + " is busy");
    return failure(RegistryFailure::storage, "cannot read " + file_.string() + ": " + readerOpenFailure);
}

RegistryResult<std::unique_ptr<SQLiteAccountRegistry>> SQLiteAccountRegistry::open(const std::filesystem::path& dataFolder) {
    if (auto made = platform::PrivateFiles::makeFolder(dataFolder); !made)
        return failure(RegistryFailure::storage, "cannot make " + dataFolder.string() + ": " + made.error().message);
    // The file holds hashes and the ticket key: it is made for the server's user alone before
    // SQLite opens it (its journal files take the same mode).
    const auto file = dataFolder / fileName;
    // Without O_TRUNC an existing registry keeps its contents, and the mode counts only when the
    // call creates the file. The descriptor is closed at once, as SQLite opens the file by its
    // path.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return failure(RegistryFailure::storage, "cannot open " + file.string());
    ::close(fd);
    auto db = SQLiteConnection::open(file);
    if (!db) return failure(RegistryFailure::storage, "cannot open " + file.string() + ": " + db.error().message);
    // Runs at every start; IF NOT EXISTS leaves the tables and rows of an earlier run alone.
    if (auto made = (*db)->exec(schema); !made)
        return failure(RegistryFailure::storage, "cannot set up " + file.string() + ": " + made.error().message);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<SQLiteAccountRegistry>(new SQLiteAccountRegistry(file, std::move(*db)));
}

RegistryResult<void> SQLiteAccountRegistry::addUser(const UserAccount& user) {
    std::lock_guard lock(mutex_);
    // The mutex orders the threads of this process; the transaction makes the check and the insert
    // one step for other connections to the file too, such as a `user add` run beside the server.
    WriteTransaction tx(*db_);
    if (!tx.began()) return storageError();
    auto exists = db_->prepare("SELECT 1 FROM users WHERE name = ?");
    // Asked first so that a taken name comes back as userExists; the primary key alone would turn
    // it into a storage failure.
    if (exists.bind(1, user.name).step()) return failure(RegistryFailure::userExists, "there is already a user " + user.name);
    auto insert = db_->prepare("INSERT INTO users (name, email, phone, display) VALUES (?, ?, ?, ?)");
    insert.bind(1, user.name).bind(2, user.emailAddress).bind(3, user.phoneNumber).bind(4, user.displayName);
    if (!insert.run() || !tx.commit()) return storageError();
    return {};
}

RegistryResult<std::vector<UserAccount>> SQLiteAccountRegistry::users() {
    auto db = reader();
    if (!db) return db.error();
    auto st = (*db)->prepare("SELECT name, email, phone, display FROM users ORDER BY name");
    std::vector<UserAccount> found;
    while (st.step()) found.push_back({st.text(0), st.text(1), st.text(2), st.text(3)});
    // step() returns false both at the end of the rows and on an error, so failed() has to tell a
    // complete list from a broken one. No users at all is an empty list, not an error.
    if (st.failed()) return storageError(**db);
    return found;
}

RegistryResult<UserAccount> SQLiteAccountRegistry::user(const std::string& name) {
    auto db = reader();
    if (!db) return db.error();
    auto st = (*db)->prepare("SELECT name, email, phone, display FROM users WHERE name = ?");
    if (st.bind(1, name).step()) return UserAccount{st.text(0), st.text(1), st.text(2), st.text(3)};
    if (st.failed()) return storageError(**db);
    return failure(RegistryFailure::unknownUser, "there is no user " + name);
}

RegistryResult<void> SQLiteAccountRegistry::removeUser(const std::string& name) {
    std::lock_guard lock(mutex_);
    WriteTransaction tx(*db_);
    if (!tx.began()) return storageError();
    auto remove = db_->prepare("DELETE FROM users WHERE name = ?");
    if (!remove.bind(1, name).run()) return storageError();
    // Read straight after the DELETE, because changes() tells of the latest statement and the ones
    // below would overwrite it.
    if (db_->changes() == 0) return failure(RegistryFailure::unknownUser, "there is no user " + name);
    // The device rows stay, marked revoked, so their tokens are still found and can be told from
    // unknown ones. The codes must go: enrol() does not look in users, and a code left behind
    // would still sign a device in for the removed name.
    auto revoke = db_->prepare("UPDATE devices SET revoked = 1 WHERE user = ?");
    auto codes = db_->prepare("DELETE FROM enrolment_codes WHERE user = ?");
    if (!revoke.bind(1, name).run() || !codes.bind(1, name).run() || !tx.commit()) return storageError();
    return {};
}

RegistryResult<void> SQLiteAccountRegistry::addEnrolmentCode(const std::string& userName, const std::string& codeHash, Date expires) {
    std::lock_guard lock(mutex_);
    WriteTransaction tx(*db_);
    if (!tx.began()) return storageError();
    auto exists = db_->prepare("SELECT 1 FROM users WHERE name = ?");
    // The schema has no foreign key, so this check is what keeps codes from being made for names
    // that do not exist.
    if (!exists.bind(1, userName).step()) return failure(RegistryFailure::unknownUser, "there is no user " + userName);
    auto insert = db_->prepare("INSERT INTO enrolment_codes (hash, user, expires) VALUES (?, ?, ?)");
    insert.bind(1, codeHash).bind(2, userName).bind(3, secondsOf(expires));
    // Codes a day past their end are of no more use, not even to say "expired".
    auto sweep = db_->prepare("DELETE FROM enrolment_codes WHERE expires < ?");
    // The cutoff is counted from the new code's end. With a lifetime of 24 hours, `expires` is now
    // + 86400, so the cutoff is now - 86400: codes that ended over a day ago go.
    sweep.bind(1, secondsOf(expires) - 2 * 86400.0);
    if (!insert.run() || !sweep.run() || !tx.commit()) return storageError();
    return {};
}

// The caller supplies the device's id and name; its user comes from the code, and its creation
// time and state are set here, whatever the argument held.
RegistryResult<Device> SQLiteAccountRegistry::enrol(const std::string& codeHash, Date now, Device device, const std::string& tokenHash) {
    std::lock_guard lock(mutex_);
    WriteTransaction tx(*db_);
    if (!tx.began()) return storageError();
    auto code = db_->prepare("SELECT user, expires, used FROM enrolment_codes WHERE hash = ?");
    if (!code.bind(1, codeHash).step()) {
        if (code.failed()) return storageError();
        return failure(RegistryFailure::codeUnknown, "the enrolment code is unknown");
    }
    // Spent codes stay in the table as used, so a second try hears "used" and not "unknown". This
    // test comes before the expiry, so a code both used and expired is reported as used. One that
    // ends exactly at `now` is still good.
    if (code.integer(2) != 0) return failure(RegistryFailure::codeUsed, "the enrolment code was used already");
    if (code.real(1) < secondsOf(now)) return failure(RegistryFailure::codeExpired, "the enrolment code has expired");
    device.userName = code.text(0);
    device.created = now;
    device.revoked = false;
    auto take = db_->prepare("UPDATE enrolment_codes SET used = 1 WHERE hash = ?");
    auto insert = db_->prepare("INSERT INTO devices (id, user, name, token_hash, created) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, device.id).bind(2, device.userName).bind(3, device.name).bind(4, tokenHash).bind(5, secondsOf(now));
    // Spending the code and adding the device are committed together, so a failed insert, for
    // instance on a token hash that is already there, does not cost the user the code.
    if (!take.bind(1, codeHash).run() || !insert.run() || !tx.commit()) return storageError();
    return device;
}

// Finds revoked devices as well, with `revoked` set: the caller must look at that field before it
// accepts the token. The UNIQUE token_hash means there is one row at most.
RegistryResult<Device> SQLiteAccountRegistry::deviceByTokenHash(const std::string& tokenHash) {
    auto db = reader();
    if (!db) return db.error();
    auto st = (*db)->prepare(std::string("SELECT ") + deviceColumns + " FROM devices WHERE token_hash = ?");
    if (st.bind(1, tokenHash).step()) return deviceFrom(st);
    if (st.failed()) return storageError(**db);
    return failure(RegistryFailure::unknownDevice, "unknown device token");
}

RegistryResult<std::vector<Device>> SQLiteAccountRegistry::devices(const std::string& userName) {
    auto db = reader();
    if (!db) return db.error();
    // Both queries see the same state of the file, so a user removed between them cannot give a
    // mixed answer. Declared after the lease, the snapshot ends before the connection goes back to
    // the pool.
    cloud::embedded::ReadTransaction snapshot(**db);
    auto exists = (*db)->prepare("SELECT 1 FROM users WHERE name = ?");
    // Tells an unknown user from one without devices, who gets an empty list. It also hides the
    // rows removeUser() leaves behind.
    if (!exists.bind(1, userName).step()) {
        if (exists.failed()) return storageError(**db);
        return failure(RegistryFailure::unknownUser, "there is no user " + userName);
    }
    auto st = (*db)->prepare(std::string("SELECT ") + deviceColumns + " FROM devices WHERE user = ? ORDER BY created, id");
    st.bind(1, userName);
    std::vector<Device> found;
    while (st.step()) found.push_back(deviceFrom(st));
    if (st.failed()) return storageError(**db);
    return found;
}

RegistryResult<void> SQLiteAccountRegistry::revokeDevice(const std::string& userName, const std::string& deviceID) {
    std::lock_guard lock(mutex_);
    // Both columns must match, so a device ID of another user is answered as unknown. SQLite
    // counts a matched row as changed even when the value stays the same, so revoking twice
    // succeeds.
    auto st = db_->prepare("UPDATE devices SET revoked = 1 WHERE user = ? AND id = ?");
    if (!st.bind(1, userName).bind(2, deviceID).run()) return storageError();
    if (db_->changes() == 0) return failure(RegistryFailure::unknownDevice, userName + " has no device " + deviceID);
    return {};
}

// A failure is dropped, as the date is no reason to fail the call that brought it. With last_seen
// at 1000, a call at 1060 writes nothing and one at 1061 does; an earlier date does not move it
// back.
void SQLiteAccountRegistry::noteSeen(const std::string& deviceID, Date when) {
    std::lock_guard lock(mutex_);
    // At most once a minute per device, so busy devices do not write on every call.
    auto st = db_->prepare("UPDATE devices SET last_seen = ?1 WHERE id = ?2 AND (last_seen IS NULL OR last_seen < ?1 - 60)");
    (void)st.bind(1, secondsOf(when)).bind(2, deviceID).run();
}

// The first call makes the key and later ones return the stored one. Reading inside the write
// transaction keeps two processes from each making a key of their own.
RegistryResult<std::string> SQLiteAccountRegistry::serverSecret() {
    std::lock_guard lock(mutex_);
    WriteTransaction tx(*db_);
    if (!tx.began()) return storageError();
    auto read = db_->prepare("SELECT value FROM server_settings WHERE key = 'ticket_secret'");
    // Nothing has been written on this path, so there is nothing to commit.
    if (read.step()) return read.text(0);
    std::string secret = Secrets::randomToken(32);
    auto insert = db_->prepare("INSERT INTO server_settings (key, value) VALUES ('ticket_secret', ?)");
    if (!insert.bind(1, secret).run() || !tx.commit()) return storageError();
    return secret;
}

}  // namespace vt::storeserver
