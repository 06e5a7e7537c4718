// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Sync/SyncEngine.h"

#include "Cloud/Client/Container.h"

#include <algorithm>
#include <cmath>

namespace vt::cloud {

using platform::Duration;
using TimePoint = std::chrono::steady_clock::time_point;

// One kind of automatic work (send or fetch): when it is due, and how long to back off.
struct SyncEngine::Trigger {
    // Made in start(), not in the constructor, since its handler needs weak_from_this(), which is
    // empty until a shared_ptr owns the engine.
    std::unique_ptr<platform::DispatchTimer> timer;
    // The deadline the timer is armed for, empty when no run is waiting. schedule() compares new
    // requests with it and fire() clears it.
    std::optional<TimePoint> due;
    // End of the current back-off. schedule() moves earlier deadlines up to it, so a newly added
    // change does not cut the wait short; explicit sends and fetches do not look at it.
    std::optional<TimePoint> notBefore;
    // Passing failures in a row; the exponent of the retry delay in scheduleRetry().
    int failures = 0;
};

namespace {

// Cuts items into runs of at most `size`, in order: 450 items with size 200 give 200, 200 and 50.
// No items give no runs. `size` must be above zero, or the loop would not advance.
template <class T>
std::vector<std::vector<T>> chunks(const std::vector<T>& items, std::size_t size) {
    std::vector<std::vector<T>> out;
    for (std::size_t i = 0; i < items.size(); i += size)
        out.emplace_back(items.begin() + i, items.begin() + std::min(items.size(), i + size));
    return out;
}

// A batch as the back end takes it: at most the item limit and the asset-byte limit per
// request, whatever the delegate handed over.
std::vector<ModifyRequest> requestsFor(const RecordZoneChangeBatch& batch) {
    std::vector<ModifyRequest> requests;
    auto fresh = [] {
        ModifyRequest r;
        r.savePolicy = SavePolicy::ifServerRecordUnchanged;
        // Records succeed or fail one by one, which is why runSend() goes through the results item
        // by item.
        r.atomically = false;
        return r;
    };
    ModifyRequest current = fresh();
    std::uint64_t bytes = 0;
    auto full = [&] { return current.recordsToSave.size() + current.recordIDsToDelete.size() >= RecordZoneChangeBatch::maximumChanges; };
    for (const auto& record : batch.recordsToSave) {
        const std::uint64_t size = RequestLimits::assetBytes(record);
        // The check for an empty request lets a record that is over the byte limit by itself
        // travel alone instead of pushing an empty request ahead of it. With a limit of 50, sizes
        // 30, 15 and 10 give one request of 45 and a second of 10.
        if (full() || (!current.recordsToSave.empty() && bytes + size > RequestLimits::maximumAssetBytes)) {
            requests.push_back(std::move(current));
            current = fresh();
            bytes = 0;
        }
        bytes += size;
        current.recordsToSave.push_back(record);
    }
    // Deletes fill up the request the last saves left open. They carry no asset bytes, so only the
    // item limit can close it.
    for (const auto& id : batch.recordIDsToDelete) {
        if (full()) {
            requests.push_back(std::move(current));
            current = fresh();
            bytes = 0;
        }
        current.recordIDsToDelete.push_back(id);
    }
    // The last request is rarely full and is added here; an empty batch yields no request at all.
    if (!current.recordsToSave.empty() || !current.recordIDsToDelete.empty()) requests.push_back(std::move(current));
    return requests;
}

// runFetch() takes these errors as the end of that zone, not as a failure of the whole fetch.
bool zoneIsGone(const CloudError& error) {
    return error.is(ErrorCode::zoneNotFound) || error.is(ErrorCode::userDeletedZone);
}

}  // namespace

// Decides whether the engine schedules a retry by itself. An error outside this list is still
// reported, but brings no timed retry.
bool SyncEngine::isTransient(const CloudError& error) {
    switch (static_cast<ErrorCode>(error.code)) {
    case ErrorCode::networkUnavailable:
    case ErrorCode::networkFailure:
    case ErrorCode::serviceUnavailable:
    case ErrorCode::requestRateLimited:
    case ErrorCode::zoneBusy: return true;
    default: return false;
    }
}

// Construction and start() are separate steps because start() hands out weak references to the
// engine, and those exist only after the shared_ptr has taken ownership.
std::shared_ptr<SyncEngine> SyncEngine::create(Configuration configuration) {
    std::shared_ptr<SyncEngine> engine(new SyncEngine(std::move(configuration)));
    engine->start();
    return engine;
}

// state_ is built from configuration_, so configuration_ has to stay declared before it in the
// class. The triggers have no timers until start() runs.
SyncEngine::SyncEngine(Configuration configuration)
    : configuration_(std::move(configuration)),
      queue_(platform::DispatchQueue::serial(queueLabel)),
      state_(configuration_.stateSerialization ? configuration_.stateSerialization->contents() : StateSerialization::Contents{}),
      sendTrigger_(std::make_unique<Trigger>()),
      fetchTrigger_(std::make_unique<Trigger>()) {}

// Shuts off the sources of new work before the members go away. It may run on queue_ itself, when
// a handler's locked reference turns out to be the last one, so it must not wait for that queue.
SyncEngine::~SyncEngine() {
    state_.setChangeHandler(nullptr);
    sendTrigger_->timer->cancel();
    fetchTrigger_->timer->cancel();
    accountObservation_.reset();
    if (auto container = configuration_.database ? configuration_.database->container() : nullptr)
        container->removeRemoteChangeObserver(remoteObserver_);
}

void SyncEngine::start() {
    // Handlers held by the engine's own members capture it weakly; a strong reference would make a
    // cycle and the destructor would never run. Locking keeps the engine alive for the length of
    // one call.
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    sendTrigger_->timer = std::make_unique<platform::DispatchTimer>(queue_, [weak] {
        if (auto self = weak.lock()) self->fire(*self->sendTrigger_, true);
    });
    fetchTrigger_->timer = std::make_unique<platform::DispatchTimer>(queue_, [weak] {
        if (auto self = weak.lock()) self->fire(*self->fetchTrigger_, false);
    });
    state_.setChangeHandler([weak](SyncEngineState::Change change) {
        if (auto self = weak.lock()) self->onStateChange(change);
    });
    if (auto container = configuration_.database ? configuration_.database->container() : nullptr) {
        auto& center = platform::NotificationCenter::defaultCenter();
        // Observed on queue_, so an account check cannot run in the middle of a send or fetch.
        accountObservation_ = platform::ScopedObservation(
            center, center.addObserver(Container::accountChangedNotification, queue_,
                                       [weak](const platform::Notification&) {
                                           if (auto self = weak.lock()) self->checkAccount();
                                       },
                                       container.get()));
        if (configuration_.automaticallySync) {
            // The callback only arms the fetch trigger. schedule() guards that with mutex_, so the
            // callback need not come on queue_.
            remoteObserver_ = container->addRemoteChangeObserver([weak] {
                if (auto self = weak.lock()) self->schedule(*self->fetchTrigger_, self->configuration_.timing.fetchDelay);
            });
        }
    }
    queue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The account comes first: if another user signed in since the last run, the state is
        // reset before its pending changes are counted and scheduled below.
        self->checkAccount();
        if (!self->configuration_.automaticallySync) return;
        self->schedule(*self->fetchTrigger_, Duration(0));
        // Changes restored from the saved state were in place before the change handler was set,
        // so no pendingAdded has scheduled their send.
        if (self->state_.pendingRecordZoneChangeCount() > 0 || !self->state_.pendingDatabaseChanges().empty())
            self->schedule(*self->sendTrigger_, self->configuration_.timing.sendDelay);
    });
}

// ---- Public operations

SyncResult SyncEngine::sendChanges(SendChangesOptions options) {
    SyncResult result;
    // Capturing by reference is fine here because sync() returns only after the block has run.
    queue_->sync([&] { result = runSend({SyncReason::explicitly, std::move(options)}); });
    return result;
}

SyncResult SyncEngine::fetchChanges(FetchChangesOptions options) {
    SyncResult result;
    queue_->sync([&] { result = runFetch({SyncReason::explicitly, std::move(options)}); });
    return result;
}

void SyncEngine::sendChanges(SendChangesOptions options, Completion done, platform::QueuePtr answerQueue) {
    // Holds a strong reference, unlike the timers: an operation the caller asked for keeps the
    // engine alive until it has run and answered. `done` may be empty.
    queue_->async([self = shared_from_this(), options = std::move(options), done = std::move(done), answerQueue]() mutable {
        SyncResult result = self->runSend({SyncReason::explicitly, std::move(options)});
        if (!done) return;
        if (answerQueue) answerQueue->async([done = std::move(done), result] { done(result); });
        else done(result);
    });
}

void SyncEngine::fetchChanges(FetchChangesOptions options, Completion done, platform::QueuePtr answerQueue) {
    queue_->async([self = shared_from_this(), options = std::move(options), done = std::move(done), answerQueue]() mutable {
        // The fetch delivers its events before it returns, so `done` hears the result after the
        // delegate has had them.
        SyncResult result = self->runFetch({SyncReason::explicitly, std::move(options)});
        if (!done) return;
        if (answerQueue) answerQueue->async([done = std::move(done), result] { done(result); });
        else done(result);
    });
}

// ---- Events and state updates

void SyncEngine::deliver(const SyncEngineEvent& event) {
    // The delegate is locked for this one call; an event for a delegate that no longer exists is
    // dropped.
    auto delegate = configuration_.delegate.lock();
    if (delegate) delegate->handleEvent(event, *this);
}

void SyncEngine::onStateChange(SyncEngineState::Change change) {
    // An added change only arms the send trigger here; it does not set stateDirty_. The other
    // kinds of change lead to a StateUpdate.
    if (change == SyncEngineState::Change::pendingAdded) {
        schedule(*sendTrigger_, configuration_.timing.sendDelay);
        return;
    }
    if (stateDirty_.exchange(true)) return;  // an update is already on its way
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    // A burst of changes ends in one update, as those after the first find the flag set. If a
    // running operation flushes before this block gets its turn, the block finds the flag clear
    // and does nothing.
    queue_->async([weak] {
        if (auto self = weak.lock()) self->flushStateUpdate();
    });
}

// Called on the queue wherever the state may have changed, so that a long fetch persists
// its progress as it goes rather than at its end.
void SyncEngine::flushStateUpdate() {
    // The flag is cleared before the state is serialized. A change arriving in between sets it
    // again and queues another update, so it cannot be missed.
    if (!stateDirty_.exchange(false)) return;
    deliver(sync_event::StateUpdate{state_.serialization()});
}

// ---- Scheduling

void SyncEngine::schedule(Trigger& trigger, Duration delay) {
    if (!configuration_.automaticallySync) return;
    std::lock_guard lock(mutex_);
    const TimePoint now = platform::Clock::current().uptime();
    TimePoint due = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
    // A back-off in force wins over a shorter delay.
    if (trigger.notBefore && *trigger.notBefore > due) due = *trigger.notBefore;
    // The earlier deadline stays. With a send delay of 1 s, a change at 0 s sets the deadline to
    // 1.0; another at 0.6 asks for 1.6 and is ignored. A steady stream of changes therefore cannot
    // put the send off forever.
    if (trigger.due && *trigger.due <= due) return;
    trigger.due = due;
    trigger.timer->schedule(std::chrono::duration_cast<Duration>(due - now), Duration(0));
}

void SyncEngine::scheduleRetry(Trigger& trigger, const CloudError& error) {
    Duration delay;
    {
        // This lock must be released before schedule() below, which takes the same non-recursive
        // mutex.
        std::lock_guard lock(mutex_);
        ++trigger.failures;
        const Timing& t = configuration_.timing;
        // A wait named by the server is used as it is, even above maximumRetryDelay. Zero or a
        // negative value falls through to the doubling delay.
        if (error.retryAfterSeconds && *error.retryAfterSeconds > 0) {
            delay = Duration(*error.retryAfterSeconds);
        } else {
            // With the default timing the first failure waits 1 s, the second 2 s, the ninth 256
            // s; the tenth would wait 512 s and is held at 300 s. The exponent is capped to keep
            // the power bounded in a long run of failures.
            const double doubled = t.firstRetryDelay.count() * std::pow(2.0, std::min(trigger.failures - 1, 30));
            delay = Duration(std::min(doubled, t.maximumRetryDelay.count()));
        }
        trigger.notBefore = platform::Clock::current().uptime() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
    }
    schedule(trigger, delay);
}

// Ends the back-off, after a success or when the account changed. A deadline already armed is left
// alone, so that run still takes place.
void SyncEngine::succeeded(Trigger& trigger) {
    std::lock_guard lock(mutex_);
    trigger.failures = 0;
    trigger.notBefore.reset();
}

void SyncEngine::fire(Trigger& trigger, bool send) {
    {
        std::lock_guard lock(mutex_);
        // Cleared before the work starts. A deadline left in the past would count as the earlier
        // one in schedule(), and requests made during or after this run would never arm the timer
        // again.
        trigger.due.reset();
    }
    if (send) (void)runSend({SyncReason::scheduled, {}});
    else (void)runFetch({SyncReason::scheduled, {}});
}

// ---- Account

void SyncEngine::checkAccount() {
    auto container = configuration_.database ? configuration_.database->container() : nullptr;
    if (!container) return;
    std::optional<std::string> current;
    switch (container->accountStatus()) {
    case AccountStatus::available: {
        auto id = container->userRecordID();
        // Without an id it is not known whether the user changed, so the state is left untouched.
        if (!id) return;
        current = id->recordName;
        break;
    }
    case AccountStatus::noAccount:
    // `current` stays empty, which below means nobody is signed in.
    case AccountStatus::restricted: break;
    default: return;  // unknown for now: no decision either way
    }
    const std::optional<std::string> known = state_.userRecordName();
    // Also covers both being empty: no user before and none now is not a change.
    if (known == current) return;

    sync_event::AccountChange change;
    if (known) change.previousUser = RecordID(*known);
    if (current) change.currentUser = RecordID(*current);
    // A first sign-in keeps the tokens and pending changes, so changes added while nobody was
    // signed in are still there to send.
    if (!known) {
        change.changeType = sync_event::AccountChange::ChangeType::signIn;
        state_.setUserRecordName(current);
    } else {
        // Tokens and pending changes belong to the other account's data.
        change.changeType = current ? sync_event::AccountChange::ChangeType::switchAccounts
                                    : sync_event::AccountChange::ChangeType::signOut;
        state_.reset(current);
    }
    // Back-off earned under the previous account must not delay the new one.
    succeeded(*sendTrigger_);
    succeeded(*fetchTrigger_);
    // The account change goes out before the state update it caused, so the app knows whose state
    // it is about to store.
    deliver(change);
    flushStateUpdate();
    if (current) schedule(*fetchTrigger_, Duration(0));
}

// ---- Send

bool SyncEngine::sendDatabaseChanges(const SendChangesContext& context, std::optional<CloudError>& transient) {
    // Taken before the pending list is read. removeSent() gets it so that a zone change added
    // again during the blocking calls stays pending.
    const std::uint64_t generation = state_.generation();
    std::vector<PendingDatabaseChange> saves, deletes;
    for (const auto& change : state_.pendingDatabaseChanges()) {
        if (!context.options.scope.contains(change)) continue;
        (change.kind == PendingDatabaseChange::Kind::saveZone ? saves : deletes).push_back(change);
    }
    // No zone work in scope counts as success, without an event, and the records may go.
    if (saves.empty() && deletes.empty()) return true;

    sync_event::SentDatabaseChanges sent;
    for (const auto& chunk : chunks(saves, CloudBackend::maximumItemsPerRequest)) {
        std::vector<RecordZone> zones;
        for (const auto& change : chunk) zones.push_back(change.zone);
        auto results = configuration_.database->saveZonesBlocking(zones);
        // Bounded by both sizes: a change without a result of its own is neither removed from the
        // state nor reported.
        for (std::size_t i = 0; i < chunk.size() && i < results.size(); ++i) {
            if (results[i].result) {
                state_.removeSent(chunk[i], generation);
                sent.savedZones.push_back(*results[i].result);
            } else {
                sent.failedZoneSaves.emplace_back(chunk[i].zone, results[i].result.error());
                // The first passing error is kept for the retry. Other errors only go into the
                // event and do not hold the records back.
                if (isTransient(results[i].result.error()) && !transient) transient = results[i].result.error();
            }
        }
    }
    // Deletes are tried even when a zone save has just failed.
    for (const auto& chunk : chunks(deletes, CloudBackend::maximumItemsPerRequest)) {
        std::vector<ZoneID> ids;
        for (const auto& change : chunk) ids.push_back(change.zoneID());
        auto results = configuration_.database->deleteZonesBlocking(ids);
        for (std::size_t i = 0; i < chunk.size() && i < results.size(); ++i) {
            if (results[i].result) {
                state_.removeSent(chunk[i], generation);
                sent.deletedZoneIDs.push_back(ids[i]);
            } else {
                sent.failedZoneDeletes.emplace_back(ids[i], results[i].result.error());
                if (isTransient(results[i].result.error()) && !transient) transient = results[i].result.error();
            }
        }
    }
    deliver(sent);
    flushStateUpdate();
    // Records wait for their zones: sent into a zone that is not there yet they would only
    // fail with zoneNotFound.
    return !transient;
}

SyncResult SyncEngine::runSend(const SendChangesContext& context) {
    auto inScope = [&](const auto& changes) {
        return std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return context.options.scope.contains(c); });
    };
    // Nothing to send is a success without any event, so a timer that fires after an explicit send
    // has emptied the list stays silent.
    if (!inScope(state_.pendingRecordZoneChanges()) && !inScope(state_.pendingDatabaseChanges())) return {};
    if (!configuration_.database) return CloudError(ErrorCode::internalError, "the sync engine has no database");

    deliver(sync_event::WillSendChanges{context});
    flushStateUpdate();
    // `transient` asks for a retry, `failure` ends the send and becomes its result. One record
    // failing with zoneBusy sets only the first: the send goes on, reports success and is tried
    // again later.
    std::optional<CloudError> transient;
    std::optional<CloudError> failure;

    if (!sendDatabaseChanges(context, transient)) {
        failure = transient;
    } else {
        // Has to be matched by endSendPass(). The loops below are left only by break or by their
        // condition, not by return, so that call is reached.
        state_.beginSendPass(queue_.get());
        while (!failure) {
            auto delegate = configuration_.delegate.lock();
            if (!delegate) break;
            // Read before the delegate reads its records: a change added again while the
            // batch is built or sent is sent again later, never lost.
            const std::uint64_t generation = state_.generation();
            std::optional<RecordZoneChangeBatch> batch = delegate->nextRecordZoneChangeBatch(context, *this);
            // Drops the strong reference so the engine does not keep the delegate alive through
            // the blocking requests.
            delegate.reset();
            // Apart from a failure or a vanished delegate, this is the only way out, so the
            // delegate must at some point stop handing over batches, even while failed changes are
            // still pending.
            if (!batch || batch->empty()) break;
            // The whole batch is marked before its first request, including changes whose request
            // is dropped after an earlier one fails.
            for (const auto& r : batch->recordsToSave) state_.markAttempted(PendingRecordZoneChange::saveRecord(r.recordID()));
            for (const auto& id : batch->recordIDsToDelete) state_.markAttempted(PendingRecordZoneChange::deleteRecord(id));

            for (const ModifyRequest& request : requestsFor(*batch)) {
                ModifyResult result = configuration_.database->modifyRecordsBlocking(request);
                // partialFailure is no failure of the request: the results below tell which items
                // went through.
                if (result.error && !result.error->is(ErrorCode::partialFailure)) {
                    // The whole request failed: nothing was written and every change stays.
                    // Each of its changes is reported failed all the same, so that a send the
                    // engine scheduled by itself does not fail unseen.
                    failure = *result.error;
                    // Replaces a passing error noted for a single item, so the retry delay follows
                    // the error that stopped the send.
                    if (isTransient(*result.error)) transient = *result.error;
                    result = ModifyResult::failing(request, *failure);
                }
                sync_event::SentRecordZoneChanges sent;
                for (std::size_t i = 0; i < result.saveResults.size(); ++i) {
                    const auto& item = result.saveResults[i];
                    if (item.result) {
                        state_.removeSent(PendingRecordZoneChange::saveRecord(item.key), generation);
                        sent.savedRecords.push_back(*item.result);
                    } else {
                        // Results are matched to the request by position, so the event can give
                        // back the record as it was sent. The empty Record covers an index beyond
                        // the request's saves.
                        const Record& original = i < request.recordsToSave.size() ? request.recordsToSave[i] : Record();
                        sent.failedRecordSaves.emplace_back(original, item.result.error());
                        if (isTransient(item.result.error()) && !transient) transient = item.result.error();
                    }
                }
                for (const auto& item : result.deleteResults) {
                    if (item.result) {
                        state_.removeSent(PendingRecordZoneChange::deleteRecord(item.key), generation);
                        sent.deletedRecordIDs.push_back(item.key);
                    } else {
                        sent.failedRecordDeletes.emplace_back(item.key, item.result.error());
                        if (isTransient(item.result.error()) && !transient) transient = item.result.error();
                    }
                }
                // Each request is reported and its progress persisted before the next one goes
                // out.
                deliver(sent);
                flushStateUpdate();
                // The batch's remaining requests are not sent; their changes stay pending.
                if (failure) break;
            }
        }
        state_.endSendPass();
    }

    // A passing error leads to a retry even when the send otherwise succeeded. A lasting failure
    // alone neither schedules a retry nor resets the failure count.
    if (transient) scheduleRetry(*sendTrigger_, *transient);
    else if (!failure) succeeded(*sendTrigger_);
    // A failed send ends without DidSendChanges, although WillSendChanges was delivered.
    if (failure) return *failure;
    deliver(sync_event::DidSendChanges{context});
    flushStateUpdate();
    return {};
}

// ---- Fetch

SyncResult SyncEngine::runFetch(FetchChangesContext context) {
    if (!configuration_.database) return CloudError(ErrorCode::internalError, "the sync engine has no database");
    // The context is taken by value because the delegate's options replace the proposed ones, and
    // later events must show those. This comes before `scope` is bound to them.
    if (auto delegate = configuration_.delegate.lock()) context.options = delegate->nextFetchChangesOptions(context, *this);
    const SyncScope& scope = context.options.scope;
    const Database& db = *configuration_.database;

    deliver(sync_event::WillFetchChanges{context});
    std::optional<CloudError> failure;
    auto fail = [&](const CloudError& error) {
        // The first error is the one returned; later ones do not replace it.
        if (!failure) failure = error;
    };

    std::vector<ZoneID> zones;
    std::optional<ChangeToken> databaseToken;
    // With named zones the database's change list is not read, so there is no new token, and
    // storing the empty one would wipe the saved token.
    bool keepDatabaseToken = scope.kind() != SyncScope::Kind::zoneIDs;
    if (scope.kind() == SyncScope::Kind::zoneIDs) {
        zones.assign(scope.zones().begin(), scope.zones().end());
    } else {
        // A working copy that moves page by page; the saved token changes only at the end of the
        // fetch.
        databaseToken = state_.databaseToken();
        std::vector<ZoneID> changed, deleted;
        bool restarted = false;
        while (true) {
            auto page = db.fetchDatabaseChangesBlocking(databaseToken);
            if (!page) {
                // An expired token is dropped and the listing starts over, with the zones gathered
                // so far discarded. This happens once at most, so a server that keeps answering
                // this way cannot hold the loop.
                if (page.error().is(ErrorCode::changeTokenExpired) && databaseToken && !restarted) {
                    restarted = true;
                    databaseToken.reset();
                    changed.clear();
                    deleted.clear();
                    continue;
                }
                fail(page.error());
                break;
            }
            // The latest word on a zone wins: changed on page one and deleted on page two leaves
            // it only in `deleted`. Within one page a deletion wins, as it is handled second.
            for (const auto& z : page->changedZones) {
                std::erase(deleted, z);
                if (std::find(changed.begin(), changed.end(), z) == changed.end()) changed.push_back(z);
            }
            for (const auto& z : page->deletedZones) {
                std::erase(changed, z);
                if (std::find(deleted.begin(), deleted.end(), z) == deleted.end()) deleted.push_back(z);
            }
            databaseToken = page->token;
            if (!page->moreComing) break;
        }
        // If the listing failed, the gathered zones are not reported and `zones` stays empty, so
        // no zone is read either.
        if (!failure) {
            // Without its old token, a zone created again under the same ID is read from the
            // beginning.
            for (const auto& z : deleted) state_.setZoneToken(z, std::nullopt);
            if (!changed.empty() || !deleted.empty()) {
                sync_event::FetchedDatabaseChanges event;
                event.modifications = changed;
                for (const auto& z : deleted) event.deletions.push_back({z, ZoneDeletionReason::deleted});
                deliver(event);
            }
            for (const auto& z : changed) {
                if (scope.contains(z)) zones.push_back(z);
                else keepDatabaseToken = false;  // the zone left out must be listed again next time
            }
        }
    }

    for (const auto& zone : zones) {
        // A passing failure would likely meet the next zones too, so they wait for the retry.
        // After a lasting error in one zone the others are still read.
        if (failure && isTransient(*failure)) break;
        deliver(sync_event::WillFetchRecordZoneChanges{zone});
        std::optional<ChangeToken> token = state_.zoneToken(zone);
        std::optional<CloudError> zoneError;
        bool restarted = false;
        while (true) {
            auto page = db.fetchZoneChangesBlocking(zone, token);
            if (!page) {
                // An expired token: the zone is read again from its beginning.
                if (page.error().is(ErrorCode::changeTokenExpired) && !restarted) {
                    restarted = true;
                    token.reset();
                    // Cleared in the saved state as well, so that if the reread fails, the next
                    // fetch does not start from the expired token.
                    state_.setZoneToken(zone, std::nullopt);
                    continue;
                }
                zoneError = page.error();
                // A zone that is gone does not fail the fetch; the delegate learns of it from the
                // error in DidFetchRecordZoneChanges.
                if (zoneIsGone(page.error())) state_.setZoneToken(zone, std::nullopt);
                else fail(page.error());
                break;
            }
            // An empty page brings no event, but its token is still stored below.
            if (!page->changed.empty() || !page->deleted.empty()) {
                sync_event::FetchedRecordZoneChanges event;
                event.modifications = std::move(page->changed);
                for (auto& [id, type] : page->deleted) event.deletions.push_back({std::move(id), std::move(type)});
                deliver(event);
            }
            // The token moves only once the delegate had the changes.
            state_.setZoneToken(zone, page->token);
            flushStateUpdate();
            token = page->token;
            if (!page->moreComing) break;
        }
        // Sent for failed zones as well, so every WillFetchRecordZoneChanges has its counterpart.
        deliver(sync_event::DidFetchRecordZoneChanges{zone, zoneError});
    }

    // Moves only when no zone failed. If A and B changed and B fails, the old token stays and both
    // are listed again next time; A then continues from its own newer zone token, so its changes
    // are not read twice.
    if (!failure && keepDatabaseToken) state_.setDatabaseToken(databaseToken);
    flushStateUpdate();
    if (failure) {
        // A lasting error is returned without a timed retry and leaves the back-off as it was.
        if (isTransient(*failure)) scheduleRetry(*fetchTrigger_, *failure);
        return *failure;
    }
    succeeded(*fetchTrigger_);
    deliver(sync_event::DidFetchChanges{context});
    return {};
}

}  // namespace vt::cloud
