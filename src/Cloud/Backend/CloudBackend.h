// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/CloudError.h"
#include "Cloud/Values/Record.h"
#include "Cloud/Values/RecordZone.h"
#include "Cloud/Values/Share.h"
#include "Platform/Foundation/Result.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt::cloud {

enum class DatabaseScope { publicScope = 1, privateScope = 2, sharedScope = 3 };

enum class SavePolicy { ifServerRecordUnchanged = 0, changedKeys = 1, allKeys = 2 };

template <class T>
using CloudResult = Result<T, CloudError>;

// Per-item result: the value, or that item's error.
template <class Key, class T>
struct ItemResult {
    Key key;
    CloudResult<T> result;
};

// Set from any thread; the operation stops at its next check with operationCancelled.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct ModifyRequest {
    std::vector<Record> recordsToSave;
    std::vector<RecordID> recordIDsToDelete;
    SavePolicy savePolicy = SavePolicy::ifServerRecordUnchanged;
    bool atomically = true;
    CancelFlag cancel;
};

struct ModifyResult {
    std::vector<ItemResult<RecordID, Record>> saveResults;
    std::vector<ItemResult<RecordID, RecordID>> deleteResults;
    // Nothing when every item succeeded; partialFailure with the items' errors otherwise, or the
    // error that stopped the whole request (cancel, limits, account).
    std::optional<CloudError> error;

    // Every item of the request failed with the one error that stopped it.
    static ModifyResult failing(const ModifyRequest& request, const CloudError& error) {
        ModifyResult result;
        for (const auto& r : request.recordsToSave) result.saveResults.push_back({r.recordID(), error});
        for (const auto& id : request.recordIDsToDelete) result.deleteResults.push_back({id, error});
        result.error = error;
        return result;
    }
};

struct Query {
    std::string recordType;
    ZoneID zoneID;
    // Equality on one field; none means every record of the type.
    std::optional<std::pair<std::string, FieldValue>> equals;
    // Ascending by this field (numbers by value, texts by bytes, dates by time); records
    // without it come last, ties in the order they were first saved. None: save order.
    std::optional<std::string> sortBy;
    std::optional<std::vector<std::string>> desiredKeys;
    int resultsLimit = 200;
};

struct QueryCursor {
    Query query;
    std::string position;  // opaque to callers
};

struct QueryPage {
    std::vector<Record> records;
    std::optional<QueryCursor> cursor;
};

// Opaque server change tokens, kept by callers as bytes.
struct ChangeToken {
    std::string data;
    bool operator==(const ChangeToken&) const = default;
};

struct ZoneChanges {
    std::vector<Record> changed;
    std::vector<std::pair<RecordID, std::string>> deleted;  // ID and record type
    ChangeToken token;
    bool moreComing = false;
};

struct DatabaseChanges {
    std::vector<ZoneID> changedZones;
    std::vector<ZoneID> deletedZones;
    ChangeToken token;
    bool moreComing = false;
};

// The one thing that touches storage. Calls block and may come from any thread; one
// instance serves one user in one environment. Names inside values are validated here, so
// a misbehaving client cannot go around the rules.
class CloudBackend {
public:
    // At most this many IDs or records in one request.
    static constexpr std::size_t maximumItemsPerRequest = 400;
    static constexpr int maximumQueryPage = 200;

    virtual ~CloudBackend() = default;

    // The signed-in user's record ID (the "devices" of one user share it).
    virtual CloudResult<RecordID> userRecordID() = 0;

    virtual std::vector<ItemResult<ZoneID, RecordZone>> saveZones(DatabaseScope, const std::vector<RecordZone>&) = 0;
    virtual std::vector<ItemResult<ZoneID, ZoneID>> deleteZones(DatabaseScope, const std::vector<ZoneID>&) = 0;
    virtual std::vector<ItemResult<ZoneID, RecordZone>> fetchZones(DatabaseScope, const std::vector<ZoneID>&) = 0;
    virtual CloudResult<std::vector<RecordZone>> fetchAllZones(DatabaseScope) = 0;

    virtual std::vector<ItemResult<RecordID, Record>> fetchRecords(
        DatabaseScope, const std::vector<RecordID>&, const std::optional<std::vector<std::string>>& desiredKeys) = 0;
    virtual ModifyResult modifyRecords(DatabaseScope, const ModifyRequest&) = 0;
    virtual CloudResult<QueryPage> query(DatabaseScope, const Query&, const std::optional<QueryCursor>&) = 0;

    virtual CloudResult<ZoneChanges> fetchZoneChanges(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&) = 0;
    // The same changes with only the desired fields of each record, so that other assets stay
    // on the server. A back end that cannot leave fields out drops them after the fetch.
    virtual CloudResult<ZoneChanges> fetchZoneChangesWithKeys(DatabaseScope scope, const ZoneID& zone,
                                                              const std::optional<ChangeToken>& token,
                                                              const std::vector<std::string>& desiredKeys);
    virtual CloudResult<DatabaseChanges> fetchDatabaseChanges(DatabaseScope, const std::optional<ChangeToken>&) = 0;

    // The zone-wide share of a zone: the owner's through the private database, a
    // participant's through the shared one. unknownItem when the zone is not shared.
    virtual CloudResult<Share> fetchShare(DatabaseScope, const ZoneID&) = 0;
    // Only the owner saves a share (permissionFailure for a participant), in the private database. The
    // participants after the owner are found by user record name or e-mail (unknownItem when
    // nobody has it); those left out are removed. A stale change tag fails with serverRecordChanged.
    virtual CloudResult<Share> saveShare(const Share&) = 0;
    // The owner's delete ends the share for everyone; a participant's (through the
    // shared database) leaves it.
    virtual CloudResult<void> deleteShareOf(DatabaseScope, const ZoneID&) = 0;
    // An invitation URL, with or without a fragment. unknownItem for an unknown URL, permissionFailure for a
    // caller who is not invited to a share that is not public.
    virtual CloudResult<ShareMetadata> fetchShareMetadata(const std::string& url) = 0;
    // Accepting again is harmless. The zone then appears in the caller's shared database.
    virtual CloudResult<ShareMetadata> acceptShare(const std::string& url) = 0;
    // The user directory: unknownItem when nobody has the address or name. A store whose
    // administrator verifies addresses answers participantMayNeedVerification for one that users
    // claim but nobody has had verified, and requestRateLimited past the caller's look-ups.
    virtual CloudResult<UserIdentity> lookUpIdentityByEmail(const std::string& email) = 0;
    virtual CloudResult<UserIdentity> lookUpIdentityByRecordID(const RecordID& userRecordID) = 0;
    // By phone number, compared in the normalized form (normalizedPhoneNumber): unknownItem
    // when nobody has it, invalidArguments for a text that is no phone number. Wrappers
    // forward it; a back end without phone numbers in its directory knows nobody by one.
    virtual CloudResult<UserIdentity> lookUpIdentityByPhoneNumber(const std::string& phoneNumber) {
        return CloudError(ErrorCode::unknownItem, "no user is known as " + phoneNumber);
    }

    // Called (on an unspecified thread) after any process committed a change to the store.
    virtual void setRemoteChangeHandler(std::function<void()> handler) = 0;
    // Called (on an unspecified thread) when the link to a server breaks (false) and when it
    // is back (true). A back end without a server never calls it.
    virtual void setAvailabilityHandler(std::function<void(bool available)>) {}
    // Called (on an unspecified thread) when a server stops accepting this device (its token
    // was revoked), with the error that says so. A back end without sign-in never calls it.
    virtual void setSignedOutHandler(std::function<void(const CloudError&)>) {}
};

inline CloudResult<ZoneChanges> CloudBackend::fetchZoneChangesWithKeys(DatabaseScope scope, const ZoneID& zone,
                                                                        const std::optional<ChangeToken>& token,
                                                                        const std::vector<std::string>& desiredKeys) {
    auto changes = fetchZoneChanges(scope, zone, token);
    if (!changes) return changes;
    for (Record& record : changes->changed) {
        Record::Fields kept;
        for (const auto& key : desiredKeys)
            if (const FieldValue* value = record.field(key)) kept.emplace(key, *value);
        record = Record::fromServer(record.recordType(), record.recordID(), std::move(kept),
                                    {record.recordChangeTag(), record.creationDate().value_or(Date{}),
                                     record.modificationDate().value_or(Date{}),
                                     record.creatorUserRecordID().value_or(RecordID{}),
                                     record.lastModifiedUserRecordID().value_or(RecordID{})});
    }
    return changes;
}

}  // namespace vt::cloud
