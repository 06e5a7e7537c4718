// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Engine/LibraryBootstrap.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Sync/Engine/LibraryContainer.h"
#include "Sync/Engine/SyncEngineController.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

// Built at the first call and never destroyed, so queued work can still reach it while the process
// exits. It has to live in a shared_ptr because the passes and the timer take weak_from_this().
const std::shared_ptr<LibraryBootstrap>& LibraryBootstrap::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<LibraryBootstrap>> instance(std::make_shared<LibraryBootstrap>(
        SyncStore::shared().shared_from_this(), platform::UserDefaults::standard(), libraryContainer()));
    return *instance;
}

LibraryBootstrap::LibraryBootstrap(std::shared_ptr<SyncStore> store, platform::UserDefaults& defaults,
                                   std::shared_ptr<cloud::Container> container)
    : store_(std::move(store)), defaults_(defaults), container_(std::move(container)) {}

void LibraryBootstrap::setDeliver(Deliver deliver) {
    std::lock_guard guard(lock_);
    deliver_ = std::move(deliver);
}

// Returns a copy, so callers run the callback without holding lock_.
LibraryBootstrap::Deliver LibraryBootstrap::deliverer() const {
    std::lock_guard guard(lock_);
    return deliver_;
}

LibraryBootstrap::Phase LibraryBootstrap::phase() const {
    std::lock_guard guard(lock_);
    return phase_;
}

std::size_t LibraryBootstrap::heldCount() const {
    std::lock_guard guard(lock_);
    return heldCount_;
}

// An open phase is not enough: a release may still be handing over held batches, and a folder pass
// can run without any hold. All three are read under one lock to give a consistent answer.
bool LibraryBootstrap::isSettled() const {
    std::lock_guard guard(lock_);
    return phase_ == Phase::open && releasesDelivering_ == 0 && passesRunning_ == 0;
}

bool LibraryBootstrap::isFirstSync() const {
    // An unreadable store counts as never synced.
    return !store_->engineState().has_value();
}

// Checks and arms under one lock, so of several concurrent callers one at most gets true. armedAt_
// stays set after the release, which keeps the hold from starting a second time.
bool LibraryBootstrap::tryArm(bool firstSync) {
    std::lock_guard guard(lock_);
    if (phase_ != Phase::open || armedAt_ || !firstSync) return false;
    phase_ = Phase::holding;
    armedAt_ = platform::Clock::current().now();
    return true;
}

void LibraryBootstrap::arm() {
    if (!libraryContainerEntitled()) return;
    {
        // Armed at most once per process: no need to read the store again after that.
        std::lock_guard guard(lock_);
        if (armedAt_) return;
    }
    // The store is read without lock_ held, so another caller may have armed meanwhile; tryArm
    // checks again.
    if (!tryArm(isFirstSync())) return;
    VT_BLOG("📁 bootstrap: first sync of this installation — folders first, the photos wait");
    startFolderPass();
    // The timer holds only a weak reference and does not keep the object alive. Whichever comes
    // first, the end of the folder pass or the timeout, opens the hold; the later one finds the
    // phase open and does nothing.
    std::weak_ptr<LibraryBootstrap> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::utility)->asyncAfter(timeout, [weak] {
        if (auto self = weak.lock()) self->waitThenRelease();
    });
}

void LibraryBootstrap::waitThenRelease() {
    release("time is up (" + std::to_string(timeout.count()) + "s) — the photos go ahead anyway");
}

void LibraryBootstrap::replayFoldersOnce() {
    if (!libraryContainerEntitled()) return;
    if (defaults_.boolValue(folderReplayDoneKey)) return;
    // Set before the pass: a pass that fails is not tried again at the next start.
    defaults_.set(folderReplayDoneKey, Value(true));
    VT_BLOG("📁 bootstrap: one-off pass over the folders — the rule of origin changed");
    startFolderPass();
}

void LibraryBootstrap::startFolderPass() {
    {
        // Counted before the task starts: a run that ends once everything is settled must not
        // end between the flag that marks the replay done and the folders it delivers.
        std::lock_guard guard(lock_);
        ++passesRunning_;
    }
    platform::DispatchQueue::global(platform::QoS::userInitiated)->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->fetchFolders();
        // Counted down only after fetchFolders has delivered and released, so isSettled stays
        // false until then.
        std::lock_guard guard(self->lock_);
        --self->passesRunning_;
    });
}

// Reads private before shared, zone by zone, and hands over each zone's folders as soon as they
// are read. Every path ends in release, even without a container or after failed requests, so
// photos do not wait for the timeout. In a replay with no hold open, that release does nothing.
void LibraryBootstrap::fetchFolders() {
    if (libraryContainerEntitled() && container_) {
        for (const auto& database : {container_->privateCloudDatabase(), container_->sharedCloudDatabase()}) {
            auto zones = database->fetchAllZonesBlocking();
            // A database whose zones cannot be listed is passed over; the other one is still read.
            if (!zones) continue;
            for (const cloud::RecordZone& zone : *zones) {
                if (VTSchema::isProxyZone(zone.zoneID.zoneName)) continue;
                std::vector<cloud::Record> records = queryFolderRecords(*database, zone.zoneID);
                if (records.empty()) continue;
                folderCount_ += static_cast<std::int64_t>(records.size());
                VT_BLOG("📁 bootstrap: " + std::to_string(records.size()) + " folders from " + zone.zoneID.zoneName);
                if (auto deliver = deliverer()) deliver(records, database->databaseScope());
            }
        }
    }
    release(std::to_string(folderCount_.load()) + " folders received, now the photos…");
}

// Follows the cursor until a page comes without one. An error ends the reading but keeps earlier
// pages: if the third page fails, the records of the first two are returned.
std::vector<cloud::Record> LibraryBootstrap::queryFolderRecords(const cloud::Database& database, const cloud::ZoneID& zone) {
    cloud::Query query;
    query.recordType = VTSchema::RecordType::folder;
    query.zoneID = zone;
    query.resultsLimit = cloud::CloudBackend::maximumQueryPage;
    std::vector<cloud::Record> kept;
    auto page = database.queryBlocking(query);
    while (true) {
        if (!page) {
            VT_BLOG("📁 bootstrap: folders of " + zone.zoneName + " not read — " + page.error().text());
            return kept;
        }
        for (auto& record : page->records) kept.push_back(std::move(record));
        if (!page->cursor) return kept;
        page = database.queryBlocking(*page->cursor);
    }
}

// Opens the hold once and delivers what waited. Lock order is deliveryOrder_ before lock_; taking
// them the other way round could deadlock with admit.
void LibraryBootstrap::release(const std::string& reason) {
    {
        // Nothing held, nothing to keep in order: a folder pass that ends after the hold
        // opened does not wait for a batch being delivered meanwhile.
        std::lock_guard guard(lock_);
        if (phase_ != Phase::holding) return;
    }
    std::lock_guard order(deliveryOrder_);
    std::vector<Batch> taken;
    {
        std::lock_guard guard(lock_);
        // Checked again because another release may have opened the hold while this one waited for
        // deliveryOrder_.
        if (phase_ != Phase::holding) return;
        phase_ = Phase::open;
        taken = std::move(held_);
        held_.clear();
        heldCount_ = 0;
        // Raised in the same locked step that opens the phase, so isSettled cannot report true
        // between the opening and the delivery.
        ++releasesDelivering_;
    }
    VT_BLOG("📁 bootstrap: " + reason);
    if (!taken.empty()) {
        std::size_t total = 0;
        for (const Batch& batch : taken) total += batch.records.size();
        VT_BLOG("📁 bootstrap: " + std::to_string(total) + " photos released from waiting");
    }
    // Batches go out in order of arrival, each with its own scope. lock_ is free meanwhile, but
    // deliveryOrder_ is still held, so a batch newly given to admit cannot overtake them.
    if (Deliver deliver = deliverer())
        for (const Batch& batch : taken) deliver(batch.records, batch.scope);
    std::lock_guard guard(lock_);
    --releasesDelivering_;
}

// Folders are applied at once, even during a hold; all other records wait while it lasts. Those
// applied directly go through the applier passed in, held ones later through the deliverer.
void LibraryBootstrap::admit(const std::vector<cloud::Record>& records, cloud::DatabaseScope scope,
                             const std::shared_ptr<SyncDownstreamApplying>& applier) {
    if (records.empty()) return;
    std::vector<cloud::Record> folders, others;
    for (const auto& record : records)
        (record.recordType() == VTSchema::RecordType::folder ? folders : others).push_back(record);
    std::lock_guard order(deliveryOrder_);
    if (!folders.empty() && applier) applier->apply(folders, scope);
    if (others.empty()) return;
    {
        std::lock_guard guard(lock_);
        // A batch is held whole or not at all. With a cap of 10 and 8 waiting, a batch of 2 is
        // still held; one of 3 would make 11, so the 8 are released first and the 3 follow.
        if (phase_ == Phase::holding && heldCount_ + others.size() <= holdCap) {
            heldCount_ += others.size();
            held_.push_back({std::move(others), scope});
            return;
        }
    }
    // Also reached when the phase is already open; release then returns at once without logging.
    // During a hold it locks deliveryOrder_ again on this same thread, so that mutex has to allow
    // relocking by its owner.
    release("over " + std::to_string(holdCap) + " photos waiting — the photos go ahead anyway");
    if (applier) applier->apply(others, scope);
}

}  // namespace vt
