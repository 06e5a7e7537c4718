// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Core/RecordSave.h"

#include "Cloud/Backend/RequestLimits.h"
#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Core/StoredRecord.h"
#include "Cloud/Values/NameValidation.h"

#include <algorithm>
#include <deque>
#include <set>

namespace vt::cloud {

std::optional<CloudError> RecordSave::checkRequest(const ModifyRequest& request) {
    if (request.recordsToSave.size() + request.recordIDsToDelete.size() > CloudBackend::maximumItemsPerRequest)
        return CloudError(ErrorCode::limitExceeded, "too many records in one request");
    if (auto tooLarge = RequestLimits::checkAssetBytes(request.recordsToSave)) return tooLarge;
    return cancelled(request);
}

std::optional<CloudError> RecordSave::cancelled(const ModifyRequest& request) {
    if (!request.cancel || !request.cancel->load()) return std::nullopt;
    return CloudError(ErrorCode::operationCancelled);
}

std::optional<CloudError> RecordSave::checkDeleteName(const RecordID& id) {
    if (isValidName(id.recordName)) return std::nullopt;
    return CloudError(ErrorCode::invalidArguments, "invalid name: " + id.recordName);
}

std::optional<CloudError> RecordSave::checkNames(const Record& record) {
    const RecordID& id = record.recordID();
    if (!isValidName(id.recordName) || !isValidName(record.recordType()))
        return CloudError(ErrorCode::invalidArguments, "invalid name: " + id.recordName);
    if (!std::all_of(record.fields().begin(), record.fields().end(), [](const auto& f) { return isValidFieldKey(f.first); }))
        return CloudError(ErrorCode::invalidArguments, "invalid field name");
    return std::nullopt;
}

CloudResult<RecordSave> RecordSave::plan(DatabaseScope scope, const Record& record, SavePolicy policy,
                                         const std::optional<Existing>& existing, double stamp, const StoredNames& names,
                                         const std::function<CloudResult<Record>()>& serverRecord) {
    const RecordID& id = record.recordID();
    RecordSave save;
    save.created = stamp;
    save.creator = names.me();
    save.exists = existing.has_value();
    if (existing) {
        if (policy == SavePolicy::ifServerRecordUnchanged && existing->tag != record.recordChangeTag()) {
            CloudError e(ErrorCode::serverRecordChanged, "record " + id.recordName + " was changed by another save");
            auto server = serverRecord();
            if (!server && server.error().is(ErrorCode::internalError)) return server.error();
            if (server) e.serverRecord = std::make_shared<const Record>(std::move(*server));
            return e;
        }
        save.created = existing->created;
        save.creator = existing->creator;
        if (scope == DatabaseScope::publicScope) {
            if (auto refused = StoreRules::publicRecordChange(save.creator, names, id.recordName)) return *refused;
        }
        if (policy != SavePolicy::allKeys) {
            auto old = FieldCodec::decode(existing->fields, [](const std::string& o) { return o; }, std::nullopt);
            // Merging changed keys into fields that cannot be read would drop the others.
            if (!old) return StoredRecord::unreadableFields(id.recordName);
            save.fields = std::move(*old);
        }
    } else if (policy == SavePolicy::ifServerRecordUnchanged && !record.recordChangeTag().empty()) {
        return CloudError(ErrorCode::unknownItem, "record " + id.recordName + " no longer exists");
    }
    if (policy == SavePolicy::allKeys || !existing) {
        save.fields = record.fields();
    } else {
        for (const auto& key : record.changedKeys()) {
            if (const FieldValue* v = record.field(key)) save.fields.insert_or_assign(key, *v);
            else save.fields.erase(key);
        }
    }
    // Stored owners are real user record names, whoever reads them later.
    for (auto& [key, value] : save.fields)
        if (auto* ref = std::get_if<Reference>(&value)) ref->recordID.zoneID.ownerName = names.storedOwnerIn(scope, ref->recordID.zoneID.ownerName);
    return save;
}

Record RecordSave::answer(const Record& request, std::string tag, double stamp, const StoredNames& names) const {
    Record::Fields answer;
    for (const auto& [key, value] : fields) {
        FieldValue v = value;
        if (auto* ref = std::get_if<Reference>(&v)) ref->recordID.zoneID.ownerName = names.toClient(ref->recordID.zoneID.ownerName);
        if (auto* a = std::get_if<Asset>(&v)) {
            const FieldValue* mine = request.field(key);
            const Asset* source = mine ? std::get_if<Asset>(mine) : nullptr;
            if (source && !source->fileURL().empty()) v = Asset::uploaded(source->fileURL(), a->contentHash(), a->size());
        }
        answer.emplace(key, std::move(v));
    }
    return Record::fromServer(request.recordType(), request.recordID(), std::move(answer),
                              {std::move(tag), FieldCodec::dateOf(created), FieldCodec::dateOf(stamp), RecordID(creator), RecordID(names.me())});
}

std::int64_t RecordSave::deleteCascading(const std::string& name, std::int64_t seq,
                                         const std::function<std::vector<std::string>(const std::string&)>& referrers,
                                         const std::function<bool(const std::string&, std::int64_t)>& remove) {
    std::deque<std::string> pending{name};
    std::set<std::string> seen;
    while (!pending.empty()) {
        std::string next = std::move(pending.front());
        pending.pop_front();
        if (!seen.insert(next).second) continue;
        for (auto& referrer : referrers(next)) pending.push_back(std::move(referrer));
        if (remove(next, seq + 1)) ++seq;
    }
    return seq;
}

}  // namespace vt::cloud
