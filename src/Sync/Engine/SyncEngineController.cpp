// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Engine/SyncEngineController.h"

#include "Sync/Engine/LibraryBootstrap.h"
#include "Sync/Engine/LibraryContainer.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <string_view>

namespace vt {

using cloud::PendingRecordZoneChange;

namespace {

// Runs a private and a shared sync engine over one container and routes saves, deletes, fetches
// and sends to them. start() checks the account, loads both saved states and creates the engines;
// the queue functions then pick a zone, find the engine that serves it and add a pending change
// there. lock_ guards the engine pointers and the bookkeeping of the current run. Stopping takes
// two steps: takeEngines() empties that state under the lock, and finishStop() retires the engines
// and reports.
std::shared_ptr<cloud::Container> entitledContainer() {
    auto container = entitledCloudContainer();
    if (!container)
        VT_BLOG(std::string("☁️ Sync: the container ") + cloud::Container::libraryContainerIdentifier +
                " is not in this program's entitlements — sync off (the program starts all the same). "
                "The build writes the entitlements file beside the program.");
    return container;
}

// An engine that is dropped may still be inside one of its own callbacks (an account change
// stops the engines from within its event): it is released only after its queue finished
// the work in hand, and away from that queue.
void retire(std::shared_ptr<cloud::SyncEngine> engine) {
    if (!engine) return;
    // Read before the capture below empties engine.
    auto queue = engine->queue();
    // The outer block waits its turn behind the queued work, then moves its reference into a block
    // on the utility queue. If that reference is the last one, the engine is destroyed there and
    // not on its own queue.
    queue->async([engine = std::move(engine)]() mutable {
        platform::DispatchQueue::global(platform::QoS::utility)->async([engine = std::move(engine)] {});
    });
}

}  // namespace

SyncEngineController::SyncEngineController(std::shared_ptr<SyncStore> store, std::shared_ptr<SyncStagingTable> staging)
    : SyncEngineController(std::move(store), std::move(staging), entitledContainer()) {}

SyncEngineController::SyncEngineController(std::shared_ptr<SyncStore> store, std::shared_ptr<SyncStagingTable> staging,
                                           std::shared_ptr<cloud::Container> container)
    : container_(std::move(container)), staging_(std::move(staging)), store_(std::move(store)) {}

SyncEngineController::~SyncEngineController() {
    // No report here, unlike stop(): only the hand-over of the engines is left to do.
    retire(std::move(privateEngine_));
    retire(std::move(sharedEngine_));
}

void SyncEngineController::setBootstrap(std::shared_ptr<LibraryBootstrap> bootstrap) {
    std::lock_guard guard(lock_);
    bootstrap_ = std::move(bootstrap);
}

std::shared_ptr<LibraryBootstrap> SyncEngineController::bootstrap() const {
    {
        std::lock_guard guard(lock_);
        if (bootstrap_) return bootstrap_;
    }
    // Called after the guard's scope has ended, so nothing shared() does runs under lock_.
    return LibraryBootstrap::shared();
}

void SyncEngineController::report(const Activity& activity) const {
    if (onActivityChanged) onActivityChanged(activity);
}

// ---- Engines

int SyncEngineController::accountStatus() const {
    if (!container_) return 0;
    return static_cast<int>(container_->accountStatus());
}

std::optional<cloud::StateSerialization> SyncEngineController::loadEngineState(const std::string& key) {
    // Unwrapped twice below: the store call may yield nothing, and so may the key. Either way the
    // engine starts without a saved state.
    auto stored = store_->withOpenStore([&](VTSyncStoreLite& lite) { return lite.metaValue(key); });
    if (!stored || !*stored) return std::nullopt;
    const Bytes& bytes = **stored;
    auto decoded = cloud::StateSerialization::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!decoded) {
        VT_BLOG("☁️ Sync: engine state cannot be read (" + key + ") — starting from scratch: " + decoded.error().message);
        return std::nullopt;
    }
    return std::move(decoded).value();
}

SyncEngineController::Activity SyncEngineController::start() {
    const int status = accountStatus();
    if (status != static_cast<int>(cloud::AccountStatus::available)) {
        // Engines still running from before are stopped too. stop() then reports stopped first,
        // and the waiting report after it is the one that stands.
        stop();
        report(Activity::waitingForAccount());
        VT_BLOG("☁️ Sync: no cloud store account available (status " + std::to_string(status) + ") — engine off");
        return Activity::waitingForAccount();
    }
    {
        std::lock_guard guard(lock_);
        // Both engines are created together and taken together, so testing the private one answers
        // for both.
        if (privateEngine_) {
            const Activity idle = Activity::idle(lastSyncDate_, accountEpoch_);
            report(idle);
            return idle;
        }
    }

    // shared_from_this() needs a controller already owned by a shared_ptr and throws otherwise, so
    // start() cannot be called from a constructor.
    auto self = std::static_pointer_cast<cloud::SyncEngineDelegate>(shared_from_this());
    cloud::SyncEngine::Configuration privateConfiguration;
    privateConfiguration.database = container_->privateCloudDatabase();
    // The store is read outside lock_, which is why privateEngine_ is tested again further down.
    // If another start() wins meanwhile, the configurations built here are dropped unused.
    privateConfiguration.stateSerialization = loadEngineState(engineStateKey);
    privateConfiguration.delegate = self;
    cloud::SyncEngine::Configuration sharedConfiguration;
    sharedConfiguration.database = container_->sharedCloudDatabase();
    sharedConfiguration.stateSerialization = loadEngineState(sharedEngineStateKey);
    sharedConfiguration.delegate = self;

    bool created = false;
    std::optional<Date> last;
    std::uint64_t epoch = 0;
    {
        std::lock_guard guard(lock_);
        // Another start may have won the race while the states were read.
        if (!privateEngine_) {
            privateEngine_ = cloud::SyncEngine::create(std::move(privateConfiguration));
            sharedEngine_ = cloud::SyncEngine::create(std::move(sharedConfiguration));
            created = true;
        }
        // Date and epoch are copied under one lock, so the idle report pairs a date with the
        // account it belongs to.
        last = lastSyncDate_;
        epoch = accountEpoch_;
    }
    if (created) {
        VT_BLOG(std::string("☁️ Sync: engines on for ") + cloud::Container::libraryContainerIdentifier + " (private + shared)");
        // An older build's note of skipped records names none of them: one fetch of
        // everything notes them one by one.
        if (store_->flag(SyncStore::photoMissedKey) && store_->setFlag(SyncStore::refetchOwedKey, true))
            (void)store_->setFlag(SyncStore::photoMissedKey, false);
        // Both calls look the engine up through engines(), so they have an effect only once it is
        // stored above. The order matters as well: refetchIfOwed() reads the flag that may just
        // have been set.
        refetchIfOwed();
        recheckMissedRecords();
    }
    const Activity idle = Activity::idle(last, epoch);
    report(idle);
    return idle;
}

void SyncEngineController::stop() {
    finishStop(takeEngines(nullptr).value_or(Engines{}));
}

std::optional<SyncEngineController::Engines> SyncEngineController::takeEngines(const cloud::SyncEngine* reporter) {
    std::lock_guard guard(lock_);
    // With a reporter, the engines are taken only while it is still one of them: a late event from
    // a replaced engine gets nullopt and leaves the current run alone. Null takes whatever is
    // there, even nothing. Test and taking share one lock, so no start() can come in between.
    if (reporter && privateEngine_.get() != reporter && sharedEngine_.get() != reporter) return std::nullopt;
    Engines taken{std::move(privateEngine_), std::move(sharedEngine_)};
    privateEngine_.reset();
    sharedEngine_.reset();
    // All of this belongs to one engine run. Were zoneCreationsQueued_ kept, for example,
    // queueZoneCreation() would skip those zones in the next run; with retryBudget_ cleared, a
    // record that used up its five put-backs gets five again.
    conflictBases_.clear();
    sentStamps_.clear();
    zoneCreationsQueued_.clear();
    retryBudget_.clear();
    sendHolds_.clear();
    passingFailures_.forget();
    return taken;
}

void SyncEngineController::finishStop(Engines taken) {
    // Read before the moves below empty the pointer. Stopping with nothing running thus logs and
    // reports nothing.
    const bool wasRunning = taken.privateEngine != nullptr;
    retire(std::move(taken.privateEngine));
    retire(std::move(taken.sharedEngine));
    if (!wasRunning) return;
    VT_BLOG("☁️ Sync: engines off");
    report(Activity::stopped());
}

SyncEngineController::Engines SyncEngineController::engines() const {
    std::lock_guard guard(lock_);
    return {privateEngine_, sharedEngine_};
}

std::shared_ptr<cloud::SyncEngine> SyncEngineController::privateEngine() const {
    std::lock_guard guard(lock_);
    return privateEngine_;
}

std::shared_ptr<cloud::SyncEngine> SyncEngineController::sharedEngine() const {
    std::lock_guard guard(lock_);
    return sharedEngine_;
}

bool SyncEngineController::isRunning() const { return privateEngine() != nullptr; }

std::optional<Date> SyncEngineController::lastSyncDate() const {
    std::lock_guard guard(lock_);
    return lastSyncDate_;
}

std::uint64_t SyncEngineController::accountEpoch() const {
    std::lock_guard guard(lock_);
    return accountEpoch_;
}

std::uint64_t SyncEngineController::forgetAccount() {
    std::lock_guard guard(lock_);
    // The date goes and the epoch rises under one lock, so start(), which copies both together,
    // cannot pair the old account's date with the new number.
    lastSyncDate_.reset();
    return ++accountEpoch_;
}

std::size_t SyncEngineController::conflictBaseCount() const {
    std::lock_guard guard(lock_);
    return conflictBases_.size();
}

std::optional<cloud::Record> SyncEngineController::conflictBase(const cloud::RecordID& id) const {
    std::lock_guard guard(lock_);
    return conflictBases_.base(id);
}

void SyncEngineController::refetchIfOwed() {
    const auto engine = engines().privateEngine;
    if (!engine || !store_->flag(SyncStore::refetchOwedKey)) return;
    // Cleared before the fetch is queued, so a second call finds nothing owed. If the flag cannot
    // be cleared, no fetch is queued.
    if (!store_->setFlag(SyncStore::refetchOwedKey, false)) return;
    VT_BLOG("☁️ Sync: records skipped by an earlier version — reading every record from the cloud again");
    // On the engine's queue, so that a fetch under way cannot store its tokens afterwards.
    engine->queue()->async([weak = weak_from_this(), held = std::weak_ptr<cloud::SyncEngine>(engine)] {
        // Weak references let a waiting block keep neither controller nor engine alive. The engine
        // must also still be the current private one: after a stop or restart the block does
        // nothing.
        auto self = weak.lock();
        auto running = held.lock();
        if (!self || !running || self->engines().privateEngine != running) return;
        // Change tokens mark how far earlier fetches came. Without them the next fetch reads from
        // the beginning, not just what changed since.
        running->state().forgetChangeTokens();
        (void)running->fetchChanges(cloud::FetchChangesOptions{cloud::SyncScope::all()});
    });
}

void SyncEngineController::recheckMissedRecords() {
    const auto engine = engines().privateEngine;
    if (!engine) return;
    // Raised before the block is queued, so there is no moment when a recheck waits and the count
    // does not show it.
    ++rechecksUnderWay_;
    engine->queue()->async([weak = weak_from_this(), held = std::weak_ptr<cloud::SyncEngine>(engine)] {
        auto self = weak.lock();
        if (!self) return;
        if (auto running = held.lock(); running && self->engines().privateEngine == running)
            self->runMissedRecheck(*running);
        // Also reached when the engine was replaced and the recheck skipped, so the count comes
        // down again. Only a controller that is gone misses it, and its count went with it.
        --self->rechecksUnderWay_;
    });
}

void SyncEngineController::runMissedRecheck(cloud::SyncEngine& engine) {
    auto marked = store_->missedRecordsToRecheck();
    if (!marked || marked->empty()) return;
    VT_BLOG("☁️ Sync: " + std::to_string(marked->size()) + " records skipped earlier now have their photo here — reading them from the cloud again");
    const cloud::Database& database = *engine.database();
    std::vector<cloud::Record> fetched;
    // Asks in slices no larger than one request may carry. Were the limit 100, 250 marks would
    // give 0 to 99, 100 to 199 and 200 to 249, the last end being capped at the list's size.
    for (std::size_t start = 0; start < marked->size(); start += cloud::CloudBackend::maximumItemsPerRequest) {
        const std::size_t end = std::min(marked->size(), start + cloud::CloudBackend::maximumItemsPerRequest);
        // Asset ID and zone name come from the mark; the owner is the default one, which fits the
        // private engine this runs for.
        std::vector<cloud::RecordID> ids;
        for (std::size_t i = start; i < end; ++i)
            ids.emplace_back(VTAssetID::assetRecordName((*marked)[i].assetID),
                             cloud::ZoneID((*marked)[i].zoneName, cloud::defaultOwnerName));
        // Every item carries a result of its own, so one refused record does not stop the rest of
        // its slice.
        for (auto& item : database.fetchRecordsBlocking(ids, VTAssetRecord::keysWithoutThumbnails())) {
            if (item.result) {
                fetched.push_back(std::move(item.result).value());
                continue;
            }
            const cloud::CloudError& error = item.result.error();
            const auto assetID = VTAssetID::parseAssetRecordName(item.key.recordName);
            // Gone from the server: nothing left to fetch. Anything else: the mark stays and
            // the next start or scan asks again.
            if (assetID && (error.is(cloud::ErrorCode::unknownItem) || error.is(cloud::ErrorCode::zoneNotFound)))
                (void)store_->forgetMissedRecord(*assetID, item.key.zoneID.zoneName);
            else
                VT_BLOG("☁️ Sync: " + item.key.recordName + " non riletto — " + error.text());
        }
    }
    fetchTally_.add(fetched);
    if (fetched.empty()) return;
    // The marks of fetched records are not touched here. With no applier left, the records are
    // dropped.
    if (auto applier = downstream.lock()) applier->applyRecheckedRecords(fetched);
}

FetchOutcome SyncEngineController::fetchNow() {
    const Engines running = engines();
    if (!running.privateEngine) {
        (void)start();
        // Says only that start() was called, not that anything was fetched. Without an account the
        // answer is the same; the difference shows in the activity start() reports.
        return FetchOutcome::started;
    }
    for (const auto& engine : {running.privateEngine, running.sharedEngine}) {
        if (!engine) continue;
        // The private engine goes first, and the first failure ends the call: the shared engine is
        // then not asked, and a single failure is reported.
        auto done = engine->fetchChanges(cloud::FetchChangesOptions{cloud::SyncScope::all()});
        if (!done) {
            const std::string description = done.error().text();
            VT_BLOG("☁️ Sync: fetch failed — " + description);
            report(Activity::failed(description));
            return FetchOutcome::failed;
        }
    }
    return FetchOutcome::fetched;
}

void SyncEngineController::sendNow() {
    const Engines running = engines();
    for (const auto& engine : {running.privateEngine, running.sharedEngine}) {
        if (!engine) continue;
        // Stops at the first failure as fetchNow() does. Unlike there, engines that are off are
        // not started, and the call does nothing.
        auto done = engine->sendChanges(cloud::SendChangesOptions{cloud::SyncScope::all()});
        if (!done) {
            const std::string description = done.error().text();
            VT_BLOG("☁️ Sync: send failed — " + description);
            report(Activity::failed(description));
            return;
        }
    }
}

int SyncEngineController::pendingChangeCount() const {
    const Engines running = engines();
    std::size_t count = 0;
    // Zone creations wait as database changes and are not in this sum: three saves into a new zone
    // count as 3, not 4.
    for (const auto& engine : {running.privateEngine, running.sharedEngine})
        if (engine) count += engine->state().pendingRecordZoneChangeCount();
    return static_cast<int>(count);
}

// ---- Zones

const cloud::ZoneID& SyncEngineController::libraryZoneID() {
    static const cloud::ZoneID zone(VTSchema::libraryZoneName, cloud::defaultOwnerName);
    return zone;
}

cloud::ZoneID SyncEngineController::proxyZoneID(const cloud::ZoneID& zone) {
    // The owner is kept, so engineFor() gives a zone and its proxy zone the same engine.
    return cloud::ZoneID(VTSchema::proxyZoneName(zone.zoneName), zone.ownerName);
}

void SyncEngineController::setFolderZoneNames(std::map<UUID, std::string> names) {
    // Counted before names is moved into the member.
    const std::size_t count = names.size();
    {
        std::lock_guard guard(lock_);
        folderZoneNames_ = std::move(names);
    }
    if (count > 0) VT_BLOG("☁️ Sync: " + std::to_string(count) + " folders in shared zones");
}

void SyncEngineController::setFolderZone(const std::string& zoneName, const UUID& folderID) {
    std::lock_guard guard(lock_);
    // The library zone is kept as a missing entry, which zoneID() reads back as the default.
    if (zoneName == VTSchema::libraryZoneName) folderZoneNames_.erase(folderID);
    else folderZoneNames_[folderID] = zoneName;
}

std::map<UUID, std::string> SyncEngineController::folderZoneNames() const {
    std::lock_guard guard(lock_);
    return folderZoneNames_;
}

// The result has the default owner in both branches, so whatever is queued by folder goes to the
// private engine.
cloud::ZoneID SyncEngineController::zoneID(const UUID& folderID) const {
    std::lock_guard guard(lock_);
    auto it = folderZoneNames_.find(folderID);
    // setFolderZoneNames() stores its map as given, so an entry may name the library zone itself;
    // it is treated like a missing one.
    if (it != folderZoneNames_.end() && it->second != VTSchema::libraryZoneName)
        return cloud::ZoneID(it->second, cloud::defaultOwnerName);
    return libraryZoneID();
}

std::shared_ptr<cloud::SyncEngine> SyncEngineController::engineFor(const cloud::ZoneID& zone) const {
    std::lock_guard guard(lock_);
    // The user's own zones carry the default owner name and live in the private database; another
    // owner's name means a zone shared with the user. The result is null while the engines are
    // off, so callers must test it.
    return zone.ownerName == cloud::defaultOwnerName ? privateEngine_ : sharedEngine_;
}

void SyncEngineController::queueZoneCreation(const cloud::ZoneID& zoneID, cloud::SyncEngine& engine) {
    {
        std::lock_guard guard(lock_);
        // insert() tells whether the zone is new in this run. Marking it before the change is
        // added means two threads saving into one new zone queue its creation once.
        if (!zoneCreationsQueued_.insert(zoneID).second) return;
    }
    engine.state().addPendingDatabaseChanges({cloud::PendingDatabaseChange::saveZone(cloud::RecordZone(zoneID))});
    VT_BLOG("☁️ Sync: zone " + zoneID.zoneName + " queued to be made");
}

void SyncEngineController::dropPendingChanges(const cloud::ZoneID& zoneID) {
    const Engines running = engines();
    for (const auto& engine : {running.privateEngine, running.sharedEngine}) {
        if (!engine) continue;
        std::vector<PendingRecordZoneChange> matching;
        // The whole zone ID is compared, so changes for the matching proxy zone stay unless this
        // is called with that zone's ID too.
        for (const auto& change : engine->state().pendingRecordZoneChanges())
            if (change.recordID.zoneID == zoneID) matching.push_back(change);
        if (matching.empty()) continue;
        engine->state().removePendingRecordZoneChanges(matching);
        VT_BLOG("☁️ Sync: " + std::to_string(matching.size()) + " queued changes for " + zoneID.zoneName +
                " dropped (zone migration)");
    }
    std::lock_guard guard(lock_);
    // Lets the next save into this zone queue its creation again.
    zoneCreationsQueued_.erase(zoneID);
}

// ---- Queue operations

void SyncEngineController::queueSave(const std::string& recordName, const cloud::ZoneID& zone) {
    auto engine = engineFor(zone);
    // While the engines are off the request ends here; nothing is remembered for a later start.
    if (!engine) return;
    // Queued with the save because a record cannot be stored in a zone that does not exist yet.
    queueZoneCreation(zone, *engine);
    engine->state().addPendingRecordZoneChanges({PendingRecordZoneChange::saveRecord(cloud::RecordID(recordName, zone))});
}

void SyncEngineController::queueFolderSave(const UUID& folderID) {
    queueSave(VTAssetID::folderRecordName(folderID), zoneID(folderID));
}

void SyncEngineController::queueAssetSave(const UUID& assetID, const UUID& folderID) {
    queueSave(VTAssetID::assetRecordName(assetID), zoneID(folderID));
}

void SyncEngineController::queueProxySave(const UUID& assetID, const UUID& folderID) {
    queueSave(VTAssetID::proxyRecordName(assetID), proxyZoneID(zoneID(folderID)));
}

void SyncEngineController::queueHistorySave(const UUID& assetID, const UUID& folderID) {
    queueSave(VTAssetID::historyRecordName(assetID), zoneID(folderID));
}

void SyncEngineController::queueAssetDelete(const UUID& assetID, const UUID& folderID) {
    // Looked up once, so the asset and history deletions name the same zone even if the folder's
    // entry changes meanwhile.
    const cloud::ZoneID zone = zoneID(folderID);
    // A pending delete replaces a pending save of the same record; with the staged value gone
    // too, no re-added or re-queued save can bring the photo back.
    staging_->removeAsset(assetID);
    // Only the cloud deletion needs an engine; the staged value above goes even while sync is off.
    if (auto engine = engineFor(zone))
        engine->state().addPendingRecordZoneChanges(
            {PendingRecordZoneChange::deleteRecord(cloud::RecordID(VTAssetID::assetRecordName(assetID), zone))});
    // One photo has up to three records: asset and history in the folder's zone, proxy in the
    // proxy zone. Deleting it queues a deletion for each, whether or not the record was ever sent.
    queueProxyDelete(assetID, folderID);
    staging_->removeHistory(assetID);
    if (auto engine = engineFor(zone))
        engine->state().addPendingRecordZoneChanges(
            {PendingRecordZoneChange::deleteRecord(cloud::RecordID(VTAssetID::historyRecordName(assetID), zone))});
}

void SyncEngineController::queueProxyDelete(const UUID& assetID, const UUID& folderID) {
    const cloud::ZoneID zone = proxyZoneID(zoneID(folderID));
    auto engine = engineFor(zone);
    if (!engine) return;
    // Reached only with an engine: while sync is off, the staged proxy stays and no deletion is
    // queued.
    staging_->removeProxy(assetID);
    engine->state().addPendingRecordZoneChanges(
        {PendingRecordZoneChange::deleteRecord(cloud::RecordID(VTAssetID::proxyRecordName(assetID), zone))});
}

}  // namespace vt
