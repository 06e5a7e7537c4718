// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Backend/FaultInjectingBackend.h"

namespace vt::cloud {

// Lets calls through to the wrapped back end unless a fault armed beforehand matches, in which
// case the caller gets the fault's error instead. Tests arm faults, competing writers and a
// cut-off index under one mutex, and the overridden calls consume them as they run. Batch calls on
// zones and record fetches share perItem, which withholds the failing items, forwards the rest and
// puts the answers back in request order. modifyRecords does its own merge, because it mixes saves
// with deletes and must respect atomic batches. Calls without a per-item result list return the
// error as their whole result.
CloudError FaultInjectingBackend::Fault::error() const {
    CloudError e(code, description.empty() ? "injected fault" : description);
    e.retryAfterSeconds = retryAfterSeconds;
    return e;
}

// The empty name is the key for a fault on the whole call, so it never collides with one armed for
// a named item. Arming the same operation again replaces the earlier fault and its remaining count
// instead of adding to them.
void FaultInjectingBackend::inject(Operation operation, Fault fault, int times) {
    std::lock_guard lock(mutex_);
    faults_[{operation, std::string()}] = Armed{std::move(fault), times};
}

void FaultInjectingBackend::injectForItem(Operation operation, const std::string& name, Fault fault, int times) {
    std::lock_guard lock(mutex_);
    faults_[{operation, name}] = Armed{std::move(fault), times};
}

// Competitors queue up rather than replace each other, and each stays queued until a modify that
// saves its record gets past the whole-call fault check.
void FaultInjectingBackend::competingSave(const RecordID& id, std::string recordType, DatabaseScope scope) {
    std::lock_guard lock(mutex_);
    competitors_.push_back({id, std::move(recordType), scope});
}

// There is a single slot, so a second call before the next modify overwrites the first.
void FaultInjectingBackend::failAfter(std::size_t index, Fault fault) {
    std::lock_guard lock(mutex_);
    failAfter_ = std::make_pair(index, std::move(fault));
}

void FaultInjectingBackend::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
    competitors_.clear();
    failAfter_.reset();
}

// Locks the mutex itself, and std::mutex is not recursive, so callers must not hold it. With a
// count of 3, the calls leave 2, then 1, then reach 0 and erase the entry, after which the lookup
// finds nothing.
std::optional<CloudError> FaultInjectingBackend::take(Operation operation, const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = faults_.find({operation, name});
    if (it == faults_.end()) return std::nullopt;
    // The error is built before the erase below, which destroys the fault it is made from.
    CloudError error = it->second.fault.error();
    if (--it->second.remaining <= 0) faults_.erase(it);
    return error;
}

// Expects `forward` to return one answer per passed key, in the same order, since answers are
// matched to keys by position alone.
template <class Key, class T, class Forward>
std::vector<ItemResult<Key, T>> FaultInjectingBackend::perItem(Operation operation, const std::vector<Key>& keys,
                                                               const std::function<std::string(const Key&)>& nameOf,
                                                               Forward forward) {
    std::vector<ItemResult<Key, T>> out;
    // A whole-call fault is tried first and returns at once, so faults armed for single items keep
    // their counts for a later call.
    if (auto whole = take(operation, {})) {
        for (const auto& k : keys) out.push_back({k, *whole});
        return out;
    }
    std::vector<Key> passed;
    // Failures are kept by position, not by key, so a key listed twice is judged twice: a fault
    // armed once fails the first occurrence and lets the second pass.
    std::map<std::size_t, CloudError> failed;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (auto e = take(operation, nameOf(keys[i]))) failed.emplace(i, *e);
        else passed.push_back(keys[i]);
    }
    // When no key passed, the inner back end is not called at all.
    auto answers = passed.empty() ? std::vector<ItemResult<Key, T>>{} : forward(passed);
    std::size_t next = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // For keys A, B, C with B failing, `answers` holds A and C: position 0 takes answers[0],
        // position 1 takes the fault, position 2 takes answers[1].
        if (auto f = failed.find(i); f != failed.end()) out.push_back({keys[i], f->second});
        else out.push_back(std::move(answers[next++]));
    }
    return out;
}

namespace {
// Faults match on the name string alone, so two IDs with the same name draw on the same armed
// count.
std::string zoneName(const ZoneID& id) { return id.zoneName; }
std::string recordName(const RecordID& id) { return id.recordName; }
}  // namespace

std::vector<ItemResult<ZoneID, RecordZone>> FaultInjectingBackend::saveZones(DatabaseScope scope, const std::vector<RecordZone>& zones) {
    std::vector<ZoneID> ids;
    for (const auto& z : zones) ids.push_back(z.zoneID);
    // perItem deals in IDs only, so the full zones are looked up again from the IDs that passed,
    // in the order of the request.
    return perItem<ZoneID, RecordZone>(Operation::saveZones, ids, zoneName, [&](const std::vector<ZoneID>& passed) {
        std::vector<RecordZone> keep;
        for (const auto& z : zones)
            for (const auto& p : passed)
                if (z.zoneID == p) keep.push_back(z);
        return inner().saveZones(scope, keep);
    });
}

std::vector<ItemResult<ZoneID, ZoneID>> FaultInjectingBackend::deleteZones(DatabaseScope scope, const std::vector<ZoneID>& ids) {
    return perItem<ZoneID, ZoneID>(Operation::deleteZones, ids, zoneName,
                                   [&](const std::vector<ZoneID>& passed) { return inner().deleteZones(scope, passed); });
}

std::vector<ItemResult<ZoneID, RecordZone>> FaultInjectingBackend::fetchZones(DatabaseScope scope, const std::vector<ZoneID>& ids) {
    return perItem<ZoneID, RecordZone>(Operation::fetchZones, ids, zoneName,
                                       [&](const std::vector<ZoneID>& passed) { return inner().fetchZones(scope, passed); });
}

CloudResult<std::vector<RecordZone>> FaultInjectingBackend::fetchAllZones(DatabaseScope scope) {
    // There is no item to name here, so only a fault armed for the whole call can fire.
    if (auto e = take(Operation::fetchAllZones, {})) return *e;
    return inner().fetchAllZones(scope);
}

std::vector<ItemResult<RecordID, Record>> FaultInjectingBackend::fetchRecords(
    DatabaseScope scope, const std::vector<RecordID>& ids, const std::optional<std::vector<std::string>>& keys) {
    return perItem<RecordID, Record>(Operation::fetchRecords, ids, recordName,
                                     [&](const std::vector<RecordID>& passed) { return inner().fetchRecords(scope, passed, keys); });
}

// Order matters: the whole-call fault, then the competing saves, then the item faults and the cut,
// then the forwarded remainder. A whole-call fault returns before the competitors and the cut are
// taken, so both stay armed for the next modify.
ModifyResult FaultInjectingBackend::modifyRecords(DatabaseScope scope, const ModifyRequest& request) {
    if (auto whole = take(Operation::modifyRecords, {})) return ModifyResult::failing(request, *whole);

    std::vector<Competitor> competitors;
    std::optional<std::pair<std::size_t, Fault>> cut;
    {
        // The lock covers only the taking of the armed state. It is released before the inner
        // calls and before take(), which locks the same mutex.
        std::lock_guard lock(mutex_);
        for (auto it = competitors_.begin(); it != competitors_.end();) {
            bool inBatch = false;
            for (const auto& r : request.recordsToSave) inBatch = inBatch || r.recordID() == it->id;
            if (inBatch) {
                competitors.push_back(*it);
                it = competitors_.erase(it);
            } else ++it;
        }
        // Swapping with an empty optional disarms the cut, even if its index turns out to lie
        // beyond the end of this batch.
        cut.swap(failAfter_);
    }
    for (const auto& c : competitors) {
        // The competing save goes straight to the inner back end, so it neither meets nor uses up
        // armed faults. A record that exists is written back as fetched; one that can't be fetched
        // is created with the competitor's type.
        auto current = inner().fetchRecords(c.scope, {c.id}, std::nullopt);
        ModifyRequest other;
        other.savePolicy = SavePolicy::allKeys;
        other.recordsToSave.push_back(!current.empty() && current[0].result ? current[0].result.value() : Record(c.type, c.id));
        (void)inner().modifyRecords(c.scope, other);
    }

    // Items in the batch's order: saves, then deletes.
    const std::size_t total = request.recordsToSave.size() + request.recordIDsToDelete.size();
    // Maps a position in the combined order to a name. With 2 saves and 2 deletes, position 3 is
    // recordIDsToDelete[1].
    auto nameAt = [&](std::size_t i) {
        return i < request.recordsToSave.size() ? request.recordsToSave[i].recordID().recordName
                                                 : request.recordIDsToDelete[i - request.recordsToSave.size()].recordName;
    };
    std::map<std::size_t, CloudError> failed;
    for (std::size_t i = 0; i < total; ++i)
        if (auto e = take(Operation::modifyRecords, nameAt(i))) failed.emplace(i, *e);
    // A cut at 2 in a batch of 4 fails positions 2 and 3. emplace leaves an existing entry alone,
    // so an item with its own fault keeps that error.
    if (cut)
        for (std::size_t i = cut->first; i < total; ++i) failed.emplace(i, cut->second.error());

    ModifyRequest forwarded = request;
    forwarded.recordsToSave.clear();
    forwarded.recordIDsToDelete.clear();
    // An atomic batch with any failure forwards nothing, so the inner store keeps none of it.
    // Otherwise the items that did not fail go on in their original order, which the merge below
    // relies on.
    if (failed.empty() || !request.atomically) {
        for (std::size_t i = 0; i < total; ++i) {
            if (failed.count(i)) continue;
            if (i < request.recordsToSave.size()) forwarded.recordsToSave.push_back(request.recordsToSave[i]);
            else forwarded.recordIDsToDelete.push_back(request.recordIDsToDelete[i - request.recordsToSave.size()]);
        }
    }
    ModifyResult answered;
    if (!forwarded.recordsToSave.empty() || !forwarded.recordIDsToDelete.empty()) answered = inner().modifyRecords(scope, forwarded);
    // With no injected failure, the inner answer is returned untouched, including any error of its
    // own.
    if (failed.empty()) return answered;

    const CloudError batch(ErrorCode::batchRequestFailed, "another record of the batch failed");
    // Saves and deletes come back in separate lists, so each needs its own cursor. A cursor moves
    // only for forwarded items, as injected failures have no inner answer.
    std::size_t nextSave = 0, nextDelete = 0;
    ModifyResult result;
    CloudError partial(ErrorCode::partialFailure, "some records failed");
    for (std::size_t i = 0; i < total; ++i) {
        const bool isSave = i < request.recordsToSave.size();
        RecordID id = isSave ? request.recordsToSave[i].recordID() : request.recordIDsToDelete[i - request.recordsToSave.size()];
        if (auto f = failed.find(i); f != failed.end()) {
            partial.partialErrors.emplace(id.recordName, f->second);
            if (isSave) result.saveResults.push_back({id, f->second});
            else result.deleteResults.push_back({id, f->second});
            continue;
        }
        // Nothing was forwarded in this case, so `answered` is empty and must not be indexed.
        // Items without a fault of their own report that the batch failed.
        if (request.atomically) {
            partial.partialErrors.emplace(id.recordName, batch);
            if (isSave) result.saveResults.push_back({id, batch});
            else result.deleteResults.push_back({id, batch});
            continue;
        }
        if (isSave) {
            auto item = std::move(answered.saveResults[nextSave++]);
            // Real failures from the inner back end join the injected ones in the same partial
            // error.
            if (!item.result) partial.partialErrors.emplace(id.recordName, item.result.error());
            result.saveResults.push_back(std::move(item));
        } else {
            auto item = std::move(answered.deleteResults[nextDelete++]);
            if (!item.result) partial.partialErrors.emplace(id.recordName, item.result.error());
            result.deleteResults.push_back(std::move(item));
        }
    }
    result.error = partial;
    return result;
}

CloudResult<QueryPage> FaultInjectingBackend::query(DatabaseScope scope, const Query& q, const std::optional<QueryCursor>& cursor) {
    if (auto e = take(Operation::query, {})) return *e;
    return inner().query(scope, q, cursor);
}

CloudResult<ZoneChanges> FaultInjectingBackend::fetchZoneChanges(DatabaseScope scope, const ZoneID& zone, const std::optional<ChangeToken>& token) {
    // The whole-call fault is checked before the one for this zone. If it fires, the zone's fault
    // is not used up.
    if (auto e = take(Operation::fetchZoneChanges, {})) return *e;
    if (auto e = take(Operation::fetchZoneChanges, zone.zoneName)) return *e;
    return inner().fetchZoneChanges(scope, zone, token);
}

CloudResult<ZoneChanges> FaultInjectingBackend::fetchZoneChangesWithKeys(DatabaseScope scope, const ZoneID& zone,
                                                                          const std::optional<ChangeToken>& token,
                                                                          const std::vector<std::string>& desiredKeys) {
    // Uses the same operation as fetchZoneChanges, so one armed fault serves whichever of the two
    // calls comes first.
    if (auto e = take(Operation::fetchZoneChanges, {})) return *e;
    if (auto e = take(Operation::fetchZoneChanges, zone.zoneName)) return *e;
    return inner().fetchZoneChangesWithKeys(scope, zone, token, desiredKeys);
}

CloudResult<ShareMetadata> FaultInjectingBackend::acceptShare(const std::string& url) {
    if (auto e = take(Operation::acceptShare, {})) return *e;
    return inner().acceptShare(url);
}

CloudResult<DatabaseChanges> FaultInjectingBackend::fetchDatabaseChanges(DatabaseScope scope, const std::optional<ChangeToken>& token) {
    if (auto e = take(Operation::fetchDatabaseChanges, {})) return *e;
    return inner().fetchDatabaseChanges(scope, token);
}

CloudResult<UserIdentity> FaultInjectingBackend::lookUpIdentityByEmail(const std::string& email) {
    if (auto e = take(Operation::lookUpIdentity, {})) return *e;
    // The address as passed is the item name, so a fault fires only for exactly the same string.
    if (auto e = take(Operation::lookUpIdentity, email)) return *e;
    return inner().lookUpIdentityByEmail(email);
}

CloudResult<UserIdentity> FaultInjectingBackend::lookUpIdentityByPhoneNumber(const std::string& phoneNumber) {
    if (auto e = take(Operation::lookUpIdentity, {})) return *e;
    if (auto e = take(Operation::lookUpIdentity, phoneNumber)) return *e;
    return inner().lookUpIdentityByPhoneNumber(phoneNumber);
}

}  // namespace vt::cloud
