// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/PostgresGalleryStore.h"

#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Embedded/AssetStore.h"
#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresBackend.h"
#include "Cloud/Values/ZoneID.h"

#include <cerrno>
#include <cstdio>

namespace vt::gallery {

using cloud::CloudError;
using cloud::ErrorCode;
using cloud::Record;
using cloud::FieldCodec;
using cloud::postgres::PgConnection;

namespace {

// How the store names the public database's one zone: scope 1, owner "_public".
constexpr const char* pgPublicZoneWhere = "z.scope = 1 AND z.owner = '_public' AND z.name = ?1";

// Tells a lost connection (networkFailure) from a query that failed on a live one
// (serviceUnavailable). It asks the connection itself, so call it before the lease is discarded.
CloudError pgUnreadable(const PgConnection& db) {
    return CloudError(db.broken() ? ErrorCode::networkFailure : ErrorCode::serviceUnavailable, "the cloud server cannot be read");
}

// Fields that cannot be decoded give a record with no fields rather than an error, so callers
// cannot tell the two apart.
Record pgRecordFrom(const std::string& type, const std::string& name, const std::string& fields, Record::ServerState state = {}) {
    auto decoded = FieldCodec::decode(fields, [](const std::string& o) { return o; }, std::nullopt);
    return Record::fromServer(type, cloud::RecordID(name), decoded.value_or(Record::Fields{}), std::move(state));
}

// Every request that finds no connection answers 503; the reason goes to the server's log.
std::nullptr_t cannotConnect(cloud::Environment environment, const std::string& why) {
    // The reason is written only here; borrow() gives its callers a general message without it.
    std::fprintf(stderr, "vantrel-gallery-server: the %s store cannot be read: %s\n",
                 cloud::postgres::PostgresBackend::schemaName(environment).c_str(), why.c_str());
    return nullptr;
}

// Opens a connection and hands it out only after the session is set up and the schema version is
// checked. Each failure on the way is logged and gives an empty pointer.
std::unique_ptr<PgConnection> connect(const std::string& connection, const std::string& role, cloud::Environment environment) {
    // Checked before anything is opened, so a string with a password is never used to connect.
    if (PgConnection::carriesPassword(connection))
        return cannotConnect(environment, "the connection string carries a password");
    auto db = PgConnection::open(connection, role);
    if (!db) return cannotConnect(environment, db.error().message);
    // The schema name is one of two fixed words, never request text.
    const std::string setup = "SET search_path TO " + PgConnection::quoteIdentifier(cloud::postgres::PostgresBackend::schemaName(environment)) +
                              "; SET default_transaction_read_only = on";
    (*db)->setSessionSetup(setup);
    // Has to succeed before the version query, which names schema_version without a schema and so
    // finds it through search_path.
    if (!(*db)->exec(setup)) return cannotConnect(environment, (*db)->lastError());
    auto version = (*db)->prepare("SELECT version FROM schema_version");
    // No row at all, whether from an error or an empty table, also makes the store unusable.
    if (!version.step()) return cannotConnect(environment, (*db)->lastError());
    // A minimum, not an exact match: with 8 required, version 7 is refused while 8 and 9 pass.
    if (version.integer(0) < PostgresGalleryStore::requiredSchemaVersion)
        return cannotConnect(environment, "schema version " + std::to_string(version.integer(0)) + ", version " +
                                              std::to_string(PostgresGalleryStore::requiredSchemaVersion) +
                                              " is needed (run its upgrade script)");
    return std::move(*db);
}

// Pieces of a large object through the server's read function, which hands out only blobs
// that a readable record holds. A connection is borrowed for each piece only, so that readers
// who take an answer slowly hold no connection of the database.
class LargeObjectReader final : public AssetReader {
public:
    LargeObjectReader(ConnectionPool<PgConnection> pool, std::string hash) : pool_(std::move(pool)), hash_(std::move(hash)) {}
    // The lease is local, so it ends with the call and the next piece borrows anew. Both failures,
    // no connection and no row, come back as EIO with the hash in the message.
    Result<std::string> read(std::uint64_t offset, std::size_t length) override {
        auto lease = pool_.borrow();
        if (!lease) return Error{EIO, "asset " + hash_ + ": the cloud server cannot be reached"};
        auto piece = lease->prepare("SELECT vt_asset_read(?, ?, ?)");
        piece.bind(1, hash_).bind(2, static_cast<std::int64_t>(offset)).bind(3, static_cast<std::int64_t>(length)).binaryResults();
        if (!piece.step()) {
            // The message is copied out first, because the connection it comes from is given up on
            // the next line.
            std::string why = lease->lastError();
            lease.discard();
            return Error{EIO, "asset " + hash_ + ": " + why};
        }
        return piece.text(0);
    }

private:
    ConnectionPool<PgConnection> pool_;
    std::string hash_;
};

}  // namespace

// Each environment has its own pool and its own change tracker, so the two schemas never share a
// session. The lambdas hold copies of both strings and do not depend on the parameters living on.
PostgresGalleryStore::PostgresGalleryStore(std::string connection, std::string role)
    : development_([connection, role] { return connect(connection, role, cloud::Environment::development); }),
      production_([connection, role] { return connect(connection, role, cloud::Environment::production); }),
      developmentChanges_(connection, role, cloud::Environment::development),
      productionChanges_(connection, role, cloud::Environment::production) {}

// Defined here because the header only forward-declares PgConnection, while this file includes its
// full definition for destroying the pools.
PostgresGalleryStore::~PostgresGalleryStore() = default;

StoreResult<PostgresGalleryStore::Pool::Lease> PostgresGalleryStore::borrow(cloud::Environment environment) {
    auto lease = pool(environment).borrow();
    if (!lease) return CloudError(ErrorCode::serviceUnavailable, "the cloud server cannot be reached");
    return lease;
}

// Gives the record, unknownItem when the query ran but found nothing, or another error when the
// store could not be read.
StoreResult<Record> PostgresGalleryStore::fetch(cloud::Environment environment, const std::string& recordName) {
    auto lease = borrow(environment);
    if (!lease) return lease.error();
    // The server's fetch by ID: this role lists no records and reads no private zone.
    auto st = (*lease)->prepare(std::string("SELECT r.type, r.fields, r.creator FROM zones z, vt_fetch_record(z.id, ?2) r WHERE ") +
                                pgPublicZoneWhere);
    // ?1 is the zone name inside pgPublicZoneWhere. The record name is bound as a value and never
    // becomes part of the SQL text.
    st.bind(1, std::string_view(cloud::defaultZoneName)).bind(2, recordName);
    if (st.step()) {
        Record::ServerState state;
        state.creator = cloud::RecordID(st.text(2));
        return pgRecordFrom(st.text(0), recordName, st.text(1), std::move(state));
    }
    // step() returns false both at the end of the rows and on an error. Without this check an
    // outage would be reported as a missing record.
    if (st.failed()) {
        CloudError error = pgUnreadable(**lease);
        lease->discard();
        return error;
    }
    return CloudError(ErrorCode::unknownItem, "no such record");
}

// Finds the records of one type whose given field refers to the target, in rid order. No match is
// a success with an empty list, unlike fetch(), which answers unknownItem.
StoreResult<std::vector<Record>> PostgresGalleryStore::referencing(cloud::Environment environment, const std::string& recordType,
                                                                   const std::string& field, const std::string& target) {
    auto lease = borrow(environment);
    if (!lease) return lease.error();
    // The server's query by reference keeps only records of the target's creator, so photos
    // another user pointed at this gallery are not shown in it.
    auto st = (*lease)->prepare(std::string(
        "SELECT r.name, r.fields FROM zones z, vt_query_by_reference(z.id, ?4, 0, ?2, ?3) r WHERE ") + pgPublicZoneWhere +
        " ORDER BY r.rid");
    // The numbers follow the placeholders, not their order in the query: the type is ?4 though it
    // comes first in the function's arguments after the zone.
    st.bind(1, std::string_view(cloud::defaultZoneName)).bind(2, field).bind(3, target).bind(4, recordType);
    std::vector<Record> out;
    while (st.step()) out.push_back(pgRecordFrom(recordType, st.text(0), st.text(1)));
    // An error can come after some rows were read; the partial list is then dropped rather than
    // returned as complete.
    if (st.failed()) {
        CloudError error = pgUnreadable(**lease);
        lease->discard();
        return error;
    }
    return out;
}

// Runs no query itself: a malformed hash is refused at once, but a well-formed one that names no
// readable blob shows up only when the reader's read() is called.
StoreResult<std::unique_ptr<AssetReader>> PostgresGalleryStore::openAsset(cloud::Environment environment, const std::string& hash) {
    if (!cloud::embedded::AssetStore::isValidHash(hash)) return CloudError(ErrorCode::unknownItem, "not a blob name");
    return std::unique_ptr<AssetReader>(std::make_unique<LargeObjectReader>(pool(environment), hash));
}

}  // namespace vt::gallery
