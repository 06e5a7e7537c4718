// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Originals/OriginalRecordStore.h"

#include "VTLibraryKit/VTSchema.h"

namespace vt {

using cloud::CloudError;
using cloud::ErrorCode;

// Maps zone IDs to databases and payload zones, and reduces the cloud's layered answers to a bool,
// an error or a list. Saves run through saveOnce and saveFailure, deletions through deleteFailure,
// and both listings through queryAll. The three judge a missing zone differently: a save creates
// it and tries again, a deletion takes it as done, and a listing ends there without an error.
cloud::ZoneID OriginalRecordStore::normalizedZone(const cloud::ZoneID& zone) {
    if (!zone.zoneName.empty()) return zone;
    return cloud::ZoneID(VTSchema::libraryZoneName, zone.ownerName);
}

// Normalized first, so an empty zone name leads to the proxy zone of the library zone and not to
// one derived from an empty name. The owner is carried over, which keeps the payloads in the same
// database as the requests.
cloud::ZoneID OriginalRecordStore::payloadZone(const cloud::ZoneID& requestZone) {
    const cloud::ZoneID zone = normalizedZone(requestZone);
    return cloud::ZoneID(VTSchema::proxyZoneName(zone.zoneName), zone.ownerName);
}

std::shared_ptr<cloud::Database> OriginalRecordStore::databaseForZone(cloud::Container& container,
                                                                      const cloud::ZoneID& zone) {
    return zone.ownerName == cloud::defaultOwnerName ? container.privateCloudDatabase()
                                                     : container.sharedCloudDatabase();
}

std::shared_ptr<cloud::Database> OriginalRecordStore::databaseForScope(cloud::Container& container, int scope) {
    return scope == static_cast<int>(cloud::DatabaseScope::sharedScope) ? container.sharedCloudDatabase()
                                                                          : container.privateCloudDatabase();
}

std::string OriginalRecordStore::describe(const CloudError& error) { return error.text(); }

// Looks from the specific to the general: the record's own failed result, then its entry among the
// partial errors, then the request-wide error. Nothing is returned, meaning success, when none of
// these exist and the record is listed among the results.
std::optional<CloudError> OriginalRecordStore::saveFailure(const cloud::ModifyResult& result,
                                                           const cloud::RecordID& id) {
    for (const auto& item : result.saveResults)
        if (item.key == id && !item.result) return item.result.error();
    if (result.error) {
        // A partial failure names its items; the one of this record is the error that counts.
        auto it = result.error->partialErrors.find(id.recordName);
        if (it != result.error->partialErrors.end()) return it->second;
        return result.error;
    }
    // Failed items for this record have returned above, so a matching entry here means it was
    // saved.
    for (const auto& item : result.saveResults)
        if (item.key == id) return std::nullopt;
    // The server said nothing about the record: it was not saved.
    return CloudError(ErrorCode::internalError, "no outcome for " + id.recordName);
}

namespace {

std::optional<CloudError> saveOnce(const cloud::Record& record, const cloud::Database& database) {
    cloud::ModifyRequest request;
    request.recordsToSave = {record};
    request.savePolicy = cloud::SavePolicy::allKeys;
    request.atomically = true;
    return OriginalRecordStore::saveFailure(database.modifyRecordsBlocking(request), record.recordID());
}

// Finds the first failure that leaves a record behind. An unknown item or a missing zone means the
// record is gone already, which is what the deletion wanted.
std::optional<CloudError> deleteFailure(const cloud::ModifyResult& result) {
    for (const auto& item : result.deleteResults) {
        if (item.result) continue;
        const CloudError& error = item.result.error();
        if (error.is(ErrorCode::unknownItem) || error.is(ErrorCode::zoneNotFound)) continue;
        return error;
    }
    // A partial failure merely says that some items failed, and the loop above has already judged
    // those one by one.
    if (result.error && !result.error->is(ErrorCode::partialFailure) && !result.error->is(ErrorCode::unknownItem) &&
        !result.error->is(ErrorCode::zoneNotFound))
        return result.error;
    return std::nullopt;
}

// Collects the records of one type from a zone, page by page. Value supplies initFromRecord, and
// records it yields nothing for are left out of the list without an error.
template <class Value>
cloud::CloudResult<std::vector<Value>> queryAll(const char* recordType, const cloud::ZoneID& zone,
                                                const cloud::Database& database) {
    cloud::Query query;
    query.recordType = recordType;
    query.zoneID = zone;
    query.resultsLimit = cloud::CloudBackend::maximumQueryPage;
    std::vector<Value> values;
    auto page = database.queryBlocking(query);
    while (true) {
        if (!page) {
            const CloudError& error = page.error();
            // On the first page this gives an empty list; on a later one, what was gathered so
            // far. Other errors discard the earlier pages, so a caller does not mistake a partial
            // list for a full one.
            if (error.is(ErrorCode::unknownItem) || error.is(ErrorCode::zoneNotFound)) return values;
            return error;
        }
        for (const cloud::Record& record : page->records)
            if (auto value = Value::initFromRecord(record)) values.push_back(std::move(*value));
        if (!page->cursor) return values;
        // Copied out because the next line replaces the page that holds the cursor.
        const cloud::QueryCursor cursor = *page->cursor;
        page = database.queryBlocking(cursor);
    }
}

}  // namespace

bool OriginalRecordStore::saveRecord(const cloud::Record& record, const cloud::Database& database,
                                     const std::string& label, const Log& log) {
    auto failure = saveOnce(record, database);
    // saveFailure has unwrapped a partial failure by now, so a missing zone is recognized here
    // even when it was reported for the record alone. The second attempt is not followed by a
    // third: if it fails too, that error is logged below.
    if (failure && failure->is(ErrorCode::zoneNotFound)) {
        const auto zones = database.saveZonesBlocking({cloud::RecordZone(record.recordID().zoneID)});
        // The empty check comes first because front() needs an element; an answer without any zone
        // is treated as an internal error.
        if (zones.empty() || !zones.front().result) {
            const CloudError error = zones.empty() ? CloudError(ErrorCode::internalError) : zones.front().result.error();
            log("📦 originals: " + label + " not saved — " + describe(error));
            return false;
        }
        failure = saveOnce(record, database);
    }
    if (failure) {
        log("📦 originals: " + label + " not saved — " + describe(*failure));
        return false;
    }
    return true;
}

bool OriginalRecordStore::deleteRecords(const std::vector<cloud::RecordID>& ids, const cloud::Database& database,
                                        const std::string& label, const Log& log) {
    // With no IDs there is nothing to ask the server, and the result is success.
    if (ids.empty()) return true;
    cloud::ModifyRequest request;
    request.recordIDsToDelete = ids;
    request.savePolicy = cloud::SavePolicy::allKeys;
    request.atomically = true;
    const cloud::ModifyResult result = database.modifyRecordsBlocking(request);
    if (auto failure = deleteFailure(result)) {
        log("🧹 originals: " + label + " not deleted — " + describe(*failure));
        return false;
    }
    // Records the server no longer had are deleted all the same, but nothing was removed now.
    bool removedAny = false;
    // If two records were both gone already, no item is ok and no line is logged, yet the result
    // is true. If at least one was really removed, the label is logged once.
    for (const auto& item : result.deleteResults) removedAny = removedAny || item.result.ok();
    if (removedAny) log("🧹 originals: deleted " + label);
    return true;
}

cloud::CloudResult<std::vector<VTOriginalRequestRecord>> OriginalRecordStore::fetchRequests(
    const cloud::ZoneID& zone, const cloud::Database& database) {
    return queryAll<VTOriginalRequestRecord>(VTSchema::RecordType::originalRequest, zone, database);
}

cloud::CloudResult<std::vector<VTOriginalPayloadRecord>> OriginalRecordStore::fetchPayloads(
    const cloud::ZoneID& zone, const cloud::Database& database) {
    return queryAll<VTOriginalPayloadRecord>(VTSchema::RecordType::originalPayload, zone, database);
}

}  // namespace vt
