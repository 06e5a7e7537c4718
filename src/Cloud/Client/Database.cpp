// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Client/Database.h"

#include "Cloud/Client/Container.h"

namespace vt::cloud {

using platform::QueuePtr;

// Answers each database call by handing it, together with this handle's scope, to the container's
// back end. The blocking calls first ask backend() for it, which locks the weak container pointer,
// and turn a missing container into an error answer of their own result type. The queue forms copy
// the handle, run the matching blocking call on a global utility queue and pass its answer to the
// completion on the answer queue. The handle therefore never keeps its container alive.
CloudResult<std::shared_ptr<CloudBackend>> Database::backend() const {
    auto container = container_.lock();
    if (!container) return CloudError(ErrorCode::internalError, "the container is gone");
    return container->backend();
}

// Work captures a copy of this small handle, never `this`: the caller may drop its
// Database before the answer comes.
template <class T>
void Database::deliver(std::function<T()> work, Completion<T> done, QueuePtr queue) const {
    // The answer queue is settled now, on the calling thread, not when the work ends. With the
    // container already gone the global utility queue stands in, so the completion still runs and
    // receives the error.
    if (!queue) {
        auto container = container_.lock();
        queue = container ? container->answerQueue() : platform::DispatchQueue::global(platform::QoS::utility);
    }
    // The outer closure is mutable because done is moved on into the inner one; in a const closure
    // that move would be a copy. The inner closure is not mutable, yet it can move the answer out,
    // since the shared_ptr it holds points to a non-const value.
    platform::DispatchQueue::global(platform::QoS::utility)->async(
        [work = std::move(work), done = std::move(done), queue]() mutable {
            auto answer = std::make_shared<T>(work());
            queue->async([done = std::move(done), answer] { done(std::move(*answer)); });
        });
}

namespace {

// Gives each key its own copy of the same error, in the order of the keys: three zone IDs give
// three failed items. An empty list gives an empty result, which carries no error at all.
template <class Key, class T>
std::vector<ItemResult<Key, T>> failEach(const std::vector<Key>& keys, const CloudError& error) {
    std::vector<ItemResult<Key, T>> out;
    for (const auto& k : keys) out.push_back({k, error});
    return out;
}

// Failed zone saves are reported by zone ID, so the IDs are drawn from the zones in the same
// order.
std::vector<ZoneID> zoneIDs(const std::vector<RecordZone>& zones) {
    std::vector<ZoneID> ids;
    for (const auto& z : zones) ids.push_back(z.zoneID);
    return ids;
}

}  // namespace

CloudResult<Share> Database::fetchShareBlocking(const ZoneID& zone) const {
    auto b = backend();
    if (!b) return b.error();
    return (*b)->fetchShare(scope_, zone);
}

CloudResult<Share> Database::saveShareBlocking(const Share& share) const {
    auto b = backend();
    if (!b) return b.error();
    // Refused before the back end is asked, for both the public and the shared scope. As backend()
    // comes first, a missing container is reported as internalError whatever the scope.
    if (scope_ != DatabaseScope::privateScope) return CloudError(ErrorCode::permissionFailure, "only the owner saves a share");
    return (*b)->saveShare(share);
}

// The scope goes along and is not checked here, unlike in saveShareBlocking: what a delete means
// in each database is left to the back end.
CloudResult<void> Database::deleteShareBlocking(const ZoneID& zone) const {
    auto b = backend();
    if (!b) return b.error();
    return (*b)->deleteShareOf(scope_, zone);
}

Database::ZoneResults Database::saveZonesBlocking(const std::vector<RecordZone>& zones) const {
    auto b = backend();
    if (!b) return failEach<ZoneID, RecordZone>(zoneIDs(zones), b.error());
    return (*b)->saveZones(scope_, zones);
}

Database::ZoneDeleteResults Database::deleteZonesBlocking(const std::vector<ZoneID>& ids) const {
    auto b = backend();
    if (!b) return failEach<ZoneID, ZoneID>(ids, b.error());
    return (*b)->deleteZones(scope_, ids);
}

Database::ZoneResults Database::fetchZonesBlocking(const std::vector<ZoneID>& ids) const {
    auto b = backend();
    if (!b) return failEach<ZoneID, RecordZone>(ids, b.error());
    return (*b)->fetchZones(scope_, ids);
}

CloudResult<std::vector<RecordZone>> Database::fetchAllZonesBlocking() const {
    auto b = backend();
    if (!b) return b.error();
    return (*b)->fetchAllZones(scope_);
}

Database::RecordResults Database::fetchRecordsBlocking(const std::vector<RecordID>& ids, const DesiredKeys& keys) const {
    auto b = backend();
    if (!b) return failEach<RecordID, Record>(ids, b.error());
    return (*b)->fetchRecords(scope_, ids, keys);
}

ModifyResult Database::modifyRecordsBlocking(const ModifyRequest& request) const {
    auto b = backend();
    // The result is not a plain list of items, so failEach does not fit; ModifyResult::failing
    // builds the failure from the request itself.
    if (!b) return ModifyResult::failing(request, b.error());
    return (*b)->modifyRecords(scope_, request);
}

CloudResult<QueryPage> Database::queryBlocking(const Query& query) const {
    auto b = backend();
    if (!b) return b.error();
    // No cursor means the first page.
    return (*b)->query(scope_, query, std::nullopt);
}

CloudResult<QueryPage> Database::queryBlocking(const QueryCursor& cursor) const {
    auto b = backend();
    if (!b) return b.error();
    // The cursor carries its query, so a caller continues with the cursor alone and cannot pair it
    // with a different query.
    return (*b)->query(scope_, cursor.query, cursor);
}

CloudResult<ZoneChanges> Database::fetchZoneChangesBlocking(const ZoneID& zone, const std::optional<ChangeToken>& since) const {
    auto b = backend();
    if (!b) return b.error();
    return (*b)->fetchZoneChanges(scope_, zone, since);
}

// Calls a separate back end method for the limited fields. Only this blocking form takes the keys;
// the queue form below uses the overload without them.
CloudResult<ZoneChanges> Database::fetchZoneChangesBlocking(const ZoneID& zone, const std::optional<ChangeToken>& since,
                                                           const std::vector<std::string>& desiredKeys) const {
    auto b = backend();
    if (!b) return b.error();
    return (*b)->fetchZoneChangesWithKeys(scope_, zone, since, desiredKeys);
}

CloudResult<DatabaseChanges> Database::fetchDatabaseChangesBlocking(const std::optional<ChangeToken>& since) const {
    auto b = backend();
    if (!b) return b.error();
    return (*b)->fetchDatabaseChanges(scope_, since);
}

void Database::saveZones(std::vector<RecordZone> zones, Completion<ZoneResults> done, QueuePtr queue) const {
    // The type is spelled out because a lambda does not let the compiler deduce T from
    // std::function<T()>. The arguments are taken by value and moved into the closure, so nothing
    // refers to the caller's variables once this returns.
    deliver<ZoneResults>([self = *this, zones = std::move(zones)] { return self.saveZonesBlocking(zones); }, std::move(done), std::move(queue));
}

void Database::deleteZones(std::vector<ZoneID> ids, Completion<ZoneDeleteResults> done, QueuePtr queue) const {
    deliver<ZoneDeleteResults>([self = *this, ids = std::move(ids)] { return self.deleteZonesBlocking(ids); }, std::move(done), std::move(queue));
}

void Database::fetchZones(std::vector<ZoneID> ids, Completion<ZoneResults> done, QueuePtr queue) const {
    deliver<ZoneResults>([self = *this, ids = std::move(ids)] { return self.fetchZonesBlocking(ids); }, std::move(done), std::move(queue));
}

void Database::fetchAllZones(Completion<CloudResult<std::vector<RecordZone>>> done, QueuePtr queue) const {
    deliver<CloudResult<std::vector<RecordZone>>>([self = *this] { return self.fetchAllZonesBlocking(); }, std::move(done), std::move(queue));
}

void Database::fetchRecords(std::vector<RecordID> ids, DesiredKeys keys, Completion<RecordResults> done, QueuePtr queue) const {
    deliver<RecordResults>([self = *this, ids = std::move(ids), keys = std::move(keys)] { return self.fetchRecordsBlocking(ids, keys); },
                           std::move(done), std::move(queue));
}

CancelFlag Database::modifyRecords(ModifyRequest request, Completion<ModifyResult> done, QueuePtr queue) const {
    // A flag the caller has set is kept and returned, so one flag can serve several requests;
    // otherwise a fresh one, starting at false, is made.
    if (!request.cancel) request.cancel = std::make_shared<std::atomic<bool>>(false);
    // Copied before the request is moved into the closure, after which request.cancel would be
    // empty. Both copies share one atomic, so setting the returned flag is seen by the running
    // request.
    CancelFlag flag = request.cancel;
    deliver<ModifyResult>([self = *this, request = std::move(request)] { return self.modifyRecordsBlocking(request); }, std::move(done),
                          std::move(queue));
    return flag;
}

void Database::query(Query q, Completion<CloudResult<QueryPage>> done, QueuePtr queue) const {
    deliver<CloudResult<QueryPage>>([self = *this, q = std::move(q)] { return self.queryBlocking(q); }, std::move(done), std::move(queue));
}

void Database::query(QueryCursor cursor, Completion<CloudResult<QueryPage>> done, QueuePtr queue) const {
    deliver<CloudResult<QueryPage>>([self = *this, cursor = std::move(cursor)] { return self.queryBlocking(cursor); }, std::move(done),
                                    std::move(queue));
}

void Database::fetchZoneChanges(ZoneID zone, std::optional<ChangeToken> since, Completion<CloudResult<ZoneChanges>> done,
                                QueuePtr queue) const {
    deliver<CloudResult<ZoneChanges>>([self = *this, zone = std::move(zone), since = std::move(since)] { return self.fetchZoneChangesBlocking(zone, since); },
                                      std::move(done), std::move(queue));
}

void Database::fetchDatabaseChanges(std::optional<ChangeToken> since, Completion<CloudResult<DatabaseChanges>> done,
                                    QueuePtr queue) const {
    deliver<CloudResult<DatabaseChanges>>([self = *this, since = std::move(since)] { return self.fetchDatabaseChangesBlocking(since); },
                                          std::move(done), std::move(queue));
}

}  // namespace vt::cloud
