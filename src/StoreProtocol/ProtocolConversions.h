// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one place where cloud values become protocol messages and back. The messages are only
// declared here, so a file that converts includes the generated header itself and nothing else
// pays for it.

#include "Cloud/Backend/CloudBackend.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vantrel::store::v1 {
class ZoneID;
class RecordID;
class Reference;
class AssetRef;
class FieldValue;
class Record;
class Error;
class RecordZone;
class UserIdentity;
class ShareParticipant;
class Share;
class ShareMetadata;
class Query;
class VoidReply;
class UserRecordReply;
class ZonesRequest;
class ZoneIDsRequest;
class ZoneResults;
class ZoneIDResults;
class AllZonesReply;
class FetchRecordsRequest;
class RecordResults;
class ModifyRecordsRequest;
class ModifyRecordsReply;
class QueryRequest;
class QueryReply;
class ZoneChangesRequest;
class ZoneChangesReply;
class DatabaseChangesRequest;
class DatabaseChangesReply;
class ShareReply;
class ShareMetadataReply;
class IdentityReply;
}  // namespace vantrel::store::v1

namespace vt::storeprotocol {

namespace pb = vantrel::store::v1;
using cloud::CloudResult;

// A blob as the protocol names it.
struct AssetReference {
    std::string contentHash;  // lowercase hex SHA-256
    std::uint64_t size = 0;
    std::string downloadTicket;
};

// How assets cross: each side says what an asset becomes on the wire and what a reference
// becomes locally. The server makes download tickets going out and resolves uploaded hashes
// coming in; the client names uploaded blobs going out and downloads fetched ones coming in.
// Unset: an asset goes out as its stored hash and size, a reference comes in as a stored blob.
struct AssetMapping {
    std::function<CloudResult<AssetReference>(const cloud::Asset&)> outgoing;
    std::function<CloudResult<cloud::Asset>(const AssetReference&)> incoming;
};

// Dates travel as microseconds since 1970-01-01 UTC.
std::int64_t toMicroseconds(Date date);
Date fromMicroseconds(std::int64_t microseconds);

// ---- Values -------------------------------------------------------------------------------

void toMessage(const cloud::ZoneID&, pb::ZoneID*);
cloud::ZoneID fromMessage(const pb::ZoneID&);
void toMessage(const cloud::RecordID&, pb::RecordID*);
cloud::RecordID fromMessage(const pb::RecordID&);
void toMessage(const cloud::Reference&, pb::Reference*);
CloudResult<cloud::Reference> fromMessage(const pb::Reference&);

CloudResult<void> toMessage(const cloud::FieldValue&, pb::FieldValue*, const AssetMapping& = {});
CloudResult<cloud::FieldValue> fromMessage(const pb::FieldValue&, const AssetMapping& = {});
// The record's fields, its changed keys and, once saved, its server state.
CloudResult<void> toMessage(const cloud::Record&, pb::Record*, const AssetMapping& = {});
CloudResult<cloud::Record> fromMessage(const pb::Record&, const AssetMapping& = {});

// A server record inside an error whose assets cannot cross is sent without them.
void toMessage(const cloud::CloudError&, pb::Error*, const AssetMapping& = {});
cloud::CloudError fromMessage(const pb::Error&, const AssetMapping& = {});

void toMessage(const cloud::RecordZone&, pb::RecordZone*);
cloud::RecordZone fromMessage(const pb::RecordZone&);
void toMessage(const cloud::UserIdentity&, pb::UserIdentity*);
cloud::UserIdentity fromMessage(const pb::UserIdentity&);
void toMessage(const cloud::ShareParticipant&, pb::ShareParticipant*);
cloud::ShareParticipant fromMessage(const pb::ShareParticipant&);
void toMessage(const cloud::Share&, pb::Share*);
cloud::Share fromMessage(const pb::Share&);
// The container identifier stays behind: the receiving container sets its own.
void toMessage(const cloud::ShareMetadata&, pb::ShareMetadata*);
cloud::ShareMetadata fromMessage(const pb::ShareMetadata&);
CloudResult<void> toMessage(const cloud::Query&, pb::Query*);
CloudResult<cloud::Query> fromMessage(const pb::Query&);

// invalidArguments for a scope or policy the back end does not know.
int toMessage(cloud::DatabaseScope);
CloudResult<cloud::DatabaseScope> scopeFromMessage(int scope);
CloudResult<cloud::SavePolicy> savePolicyFromMessage(int policy);

// ---- Requests -----------------------------------------------------------------------------
// Each request and reply of the service both ways. A request that does not convert is answered
// with the error (invalidArguments) instead of reaching the back end.

struct ZonesCall {
    cloud::DatabaseScope scope = cloud::DatabaseScope::privateScope;
    std::vector<cloud::RecordZone> zones;
};
void toMessage(cloud::DatabaseScope, const std::vector<cloud::RecordZone>&, pb::ZonesRequest*);
CloudResult<ZonesCall> fromMessage(const pb::ZonesRequest&);

struct ZoneIDsCall {
    cloud::DatabaseScope scope = cloud::DatabaseScope::privateScope;
    std::vector<cloud::ZoneID> zones;
};
void toMessage(cloud::DatabaseScope, const std::vector<cloud::ZoneID>&, pb::ZoneIDsRequest*);
CloudResult<ZoneIDsCall> fromMessage(const pb::ZoneIDsRequest&);

struct FetchRecordsCall {
    cloud::DatabaseScope scope = cloud::DatabaseScope::privateScope;
    std::vector<cloud::RecordID> ids;
    std::optional<std::vector<std::string>> desiredKeys;
};
void toMessage(const FetchRecordsCall&, pb::FetchRecordsRequest*);
CloudResult<FetchRecordsCall> fromMessage(const pb::FetchRecordsRequest&);

// The cancel flag stays behind: a cancelled call is cancelled on its channel.
struct ModifyCall {
    cloud::DatabaseScope scope = cloud::DatabaseScope::privateScope;
    cloud::ModifyRequest request;
};
CloudResult<void> toMessage(const ModifyCall&, pb::ModifyRecordsRequest*, const AssetMapping& = {});
CloudResult<ModifyCall> fromMessage(const pb::ModifyRecordsRequest&, const AssetMapping& = {});

struct QueryCall {
    cloud::DatabaseScope scope = cloud::DatabaseScope::privateScope;
    cloud::Query query;
    std::optional<cloud::QueryCursor> cursor;
};
CloudResult<void> toMessage(const QueryCall&, pb::QueryRequest*);
CloudResult<QueryCall> fromMessage(const pb::QueryRequest&);

struct ZoneChangesCall {
    cloud::DatabaseScope scope = cloud::DatabaseScope::privateScope;
    cloud::ZoneID zone;
    std::optional<cloud::ChangeToken> token;
    std::optional<std::vector<std::string>> desiredKeys;
};
void toMessage(const ZoneChangesCall&, pb::ZoneChangesRequest*);
CloudResult<ZoneChangesCall> fromMessage(const pb::ZoneChangesRequest&);

struct DatabaseChangesCall {
    cloud::DatabaseScope scope = cloud::DatabaseScope::privateScope;
    std::optional<cloud::ChangeToken> token;
};
void toMessage(const DatabaseChangesCall&, pb::DatabaseChangesRequest*);
CloudResult<DatabaseChangesCall> fromMessage(const pb::DatabaseChangesRequest&);

// ---- Replies ------------------------------------------------------------------------------

void toMessage(const CloudResult<void>&, pb::VoidReply*);
CloudResult<void> fromMessage(const pb::VoidReply&);
void toMessage(const CloudResult<cloud::RecordID>&, pb::UserRecordReply*);
CloudResult<cloud::RecordID> fromMessage(const pb::UserRecordReply&);

void toMessage(const std::vector<cloud::ItemResult<cloud::ZoneID, cloud::RecordZone>>&, pb::ZoneResults*);
std::vector<cloud::ItemResult<cloud::ZoneID, cloud::RecordZone>> fromMessage(const pb::ZoneResults&);
void toMessage(const std::vector<cloud::ItemResult<cloud::ZoneID, cloud::ZoneID>>&, pb::ZoneIDResults*);
std::vector<cloud::ItemResult<cloud::ZoneID, cloud::ZoneID>> fromMessage(const pb::ZoneIDResults&);
void toMessage(const CloudResult<std::vector<cloud::RecordZone>>&, pb::AllZonesReply*);
CloudResult<std::vector<cloud::RecordZone>> fromMessage(const pb::AllZonesReply&);

// A record whose assets do not convert comes back as that item's error.
void toMessage(const std::vector<cloud::ItemResult<cloud::RecordID, cloud::Record>>&, pb::RecordResults*,
               const AssetMapping& = {});
std::vector<cloud::ItemResult<cloud::RecordID, cloud::Record>> fromMessage(const pb::RecordResults&,
                                                                           const AssetMapping& = {});
void toMessage(const cloud::ModifyResult&, pb::ModifyRecordsReply*, const AssetMapping& = {});
cloud::ModifyResult fromMessage(const pb::ModifyRecordsReply&, const AssetMapping& = {});

// The reply's cursor carries the query it continues.
void toMessage(const CloudResult<cloud::QueryPage>&, pb::QueryReply*, const AssetMapping& = {});
CloudResult<cloud::QueryPage> fromMessage(const pb::QueryReply&, const cloud::Query& query, const AssetMapping& = {});

void toMessage(const CloudResult<cloud::ZoneChanges>&, pb::ZoneChangesReply*, const AssetMapping& = {});
CloudResult<cloud::ZoneChanges> fromMessage(const pb::ZoneChangesReply&, const AssetMapping& = {});
void toMessage(const CloudResult<cloud::DatabaseChanges>&, pb::DatabaseChangesReply*);
CloudResult<cloud::DatabaseChanges> fromMessage(const pb::DatabaseChangesReply&);

void toMessage(const CloudResult<cloud::Share>&, pb::ShareReply*);
CloudResult<cloud::Share> fromMessage(const pb::ShareReply&);
void toMessage(const CloudResult<cloud::ShareMetadata>&, pb::ShareMetadataReply*);
CloudResult<cloud::ShareMetadata> fromMessage(const pb::ShareMetadataReply&);
void toMessage(const CloudResult<cloud::UserIdentity>&, pb::IdentityReply*);
CloudResult<cloud::UserIdentity> fromMessage(const pb::IdentityReply&);

}  // namespace vt::storeprotocol
