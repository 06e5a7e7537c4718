// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Core/RecordSave.h"

#include "Cloud/Backend/RequestLimits.h"
#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Core/StoreTokens.h"
#include "Cloud/Core/StoredRecord.h"
#include "Cloud/Embedded/AssetStore.h"
#include "Cloud/Values/NameValidation.h"

#include <algorithm>
#include <deque>
#include <map>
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

namespace {

// Every blob the planned fields list, proved: a hash alone proves nothing, since anyone may have
// read it. A blob the store cannot let the record list is sent again from the caller's file of
// the same content (also how a blob swept since staging comes back); false when one is missing.
bool proveAssets(const StoredZone& zone, const Record& request, Record::Fields& fields, RecordWrites& store) {
    for (auto& [key, value] : fields) {
        Asset* a = std::get_if<Asset>(&value);
        if (!a) continue;
        if (!embedded::AssetStore::isValidHash(a->contentHash())) return false;
        if (store.listable(zone, *a)) continue;
        const FieldValue* mine = request.field(key);
        const Asset* source = mine ? std::get_if<Asset>(mine) : nullptr;
        if (!source || source->fileURL().empty()) return false;
        auto again = store.upload(source->fileURL());
        if (!again || again->contentHash() != a->contentHash()) return false;
        value = std::move(*again);
    }
    return true;
}

}  // namespace

ModifyResult RecordSave::modify(DatabaseScope scope, const ModifyRequest& request, const StoredNames& names, RecordWrites& store) {
    auto failAll = [&](const CloudError& error) { return ModifyResult::failing(request, error); };
    if (auto refused = checkRequest(request)) return failAll(*refused);

    // Files are copied before the transaction, so the write lock is never held over them.
    std::vector<Record> toSave = request.recordsToSave;
    std::map<RecordID, CloudError> stagingFailures;
    for (auto& record : toSave) {
        for (const auto& [key, value] : record.fields()) {
            const Asset* asset = std::get_if<Asset>(&value);
            if (!asset || !asset->contentHash().empty() || asset->fileURL().empty()) continue;
            auto blob = store.upload(asset->fileURL());
            if (!blob) {
                stagingFailures.emplace(record.recordID(), blob.error());
                break;
            }
            record.set(key, FieldValue(std::move(*blob)));
        }
    }

    if (auto busy = store.begin()) return failAll(*busy);
    const double stamp = store.now();
    // Each zone is resolved once per request; its sequence advances here and goes back to the
    // store at the commit.
    std::map<ZoneID, CloudResult<StoredZone>> zones;
    std::set<std::int64_t> touched;
    auto zoneFor = [&](const ZoneID& id) -> CloudResult<StoredZone>& {
        auto it = zones.find(id);
        if (it == zones.end()) it = zones.emplace(id, store.zone(id)).first;
        return it->second;
    };
    ModifyResult result;
    bool anyFailed = false;

    for (auto& record : toSave) {
        if (auto stop = cancelled(request)) return failAll(*stop);
        const RecordID& id = record.recordID();
        auto fail = [&](CloudError e) {
            result.saveResults.push_back({id, std::move(e)});
            anyFailed = true;
        };
        if (auto it = stagingFailures.find(id); it != stagingFailures.end()) { fail(it->second); continue; }
        if (auto refused = checkNames(record)) { fail(*refused); continue; }
        auto& zone = zoneFor(id.zoneID);
        if (!zone) { fail(zone.error()); continue; }

        auto planned = plan(scope, record, request.savePolicy, store.stored(*zone, id.recordName), stamp, names,
                            [&] { return store.load(*zone, id); });
        if (!planned) { fail(planned.error()); continue; }
        RecordSave& save = *planned;
        if (!proveAssets(*zone, record, save.fields, store)) {
            fail(CloudError(ErrorCode::assetFileNotFound, "asset of " + id.recordName + " is missing"));
            continue;
        }
        // In the public database a record points only at records of its own creator, so nobody
        // adds photos to someone else's gallery.
        if (scope == DatabaseScope::publicScope) {
            std::optional<CloudError> refused;
            for (const auto& [key, value] : save.fields) {
                const Reference* r = std::get_if<Reference>(&value);
                if (!r || refused) continue;
                auto target = store.stored(*zone, r->recordID.recordName);
                refused = StoreRules::publicReference(target ? std::optional(target->creator) : std::nullopt, save.creator, id.recordName);
            }
            if (refused) { fail(*refused); continue; }
        }

        const std::string tag = StoreTokens::newChangeTag();
        store.write(*zone, id, record.recordType(), save, tag, stamp, ++zone->seq);
        touched.insert(zone->id);
        result.saveResults.push_back({id, save.answer(record, tag, stamp, names)});
    }

    for (const auto& id : request.recordIDsToDelete) {
        if (auto stop = cancelled(request)) return failAll(*stop);
        auto fail = [&](CloudError e) {
            result.deleteResults.push_back({id, std::move(e)});
            anyFailed = true;
        };
        if (auto refused = checkDeleteName(id)) { fail(*refused); continue; }
        auto& zone = zoneFor(id.zoneID);
        if (!zone) { fail(zone.error()); continue; }
        if (scope == DatabaseScope::publicScope) {
            auto row = store.stored(*zone, id.recordName);
            if (auto refused = row ? StoreRules::publicRecordChange(row->creator, names, id.recordName) : std::nullopt) {
                fail(*refused);
                continue;
            }
        }
        zone->seq = store.remove(*zone, id.recordName);
        touched.insert(zone->id);
        result.deleteResults.push_back({id, id});
    }

    // A refusal read from a lost transaction would drop a change that is only waiting for the
    // next try; a commit would fail all the same.
    if (auto lost = store.lost()) return failAll(*lost);
    if (anyFailed) {
        StoreRules::failPartly(result, request.atomically);
        if (request.atomically) return result;  // nothing of it is committed
    }
    if (touched.empty()) return result;
    std::vector<StoredZone> changed;
    for (const auto& [zoneID, zone] : zones)
        if (zone && touched.count(zone->id)) changed.push_back(*zone);
    std::sort(changed.begin(), changed.end(), [](const StoredZone& a, const StoredZone& b) { return a.id < b.id; });
    if (auto failed = store.commit(changed)) return failAll(*failed);
    return result;
}

}  // namespace vt::cloud
