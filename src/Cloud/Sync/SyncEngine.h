// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/Database.h"
#include "Cloud/Sync/SyncEngineDelegate.h"
#include "Cloud/Sync/SyncEngineState.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Notifications/NotificationCenter.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace vt::cloud {

using SyncResult = Result<void, CloudError>;

// Keeps one database of the container and this process in step: it sends the pending record
// and zone changes of its state (zones first), fetches what changed on the server since its
// change tokens, and reports everything to its delegate as events. With automatic sync on it
// sends soon after changes are added, fetches at start and when the store signals a change,
// and retries passing failures by itself; it never polls.
class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
public:
    // The delays of automatic sync, on the process clock.
    struct Timing {
        platform::Duration sendDelay{1.0};         // after changes are added
        platform::Duration fetchDelay{0.5};        // after the store's change signal
        platform::Duration firstRetryDelay{1.0};   // a passing failure without retry-after; doubles
        platform::Duration maximumRetryDelay{300.0};
    };
    struct Configuration {
        std::shared_ptr<Database> database;
        // The state the app kept from the last run; none starts from scratch.
        std::optional<StateSerialization> stateSerialization;
        std::weak_ptr<SyncEngineDelegate> delegate;
        bool automaticallySync = true;
        Timing timing;
    };
    static constexpr const char* queueLabel = "com.vantrel.cloud.sync-engine";

    static std::shared_ptr<SyncEngine> create(Configuration configuration);
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    const std::shared_ptr<Database>& database() const { return configuration_.database; }
    SyncEngineState& state() { return state_; }
    // The serial queue every event and delegate call comes on.
    const platform::QueuePtr& queue() const { return queue_; }

    // Blocking forms (run on the engine's queue; inline when called there). A failure of the
    // whole operation is the result; per-record failures are reported in the events, and so is
    // every change of a request that failed as a whole (scheduled sends have no result).
    SyncResult sendChanges(SendChangesOptions options = {});
    SyncResult fetchChanges(FetchChangesOptions options = {});
    // The same, answering on `answerQueue` (the engine's queue when null).
    using Completion = std::function<void(SyncResult)>;
    void sendChanges(SendChangesOptions options, Completion done, platform::QueuePtr answerQueue = nullptr);
    void fetchChanges(FetchChangesOptions options, Completion done, platform::QueuePtr answerQueue = nullptr);

    // Network trouble, a busy service or zone, rate limiting: worth trying again later.
    static bool isTransient(const CloudError& error);

private:
    struct Trigger;
    explicit SyncEngine(Configuration configuration);
    void start();

    SyncResult runSend(const SendChangesContext& context);
    SyncResult runFetch(FetchChangesContext context);
    // Zone saves and deletes of the send; false when a passing failure stops the send.
    bool sendDatabaseChanges(const SendChangesContext& context, std::optional<CloudError>& transient);
    void checkAccount();

    void deliver(const SyncEngineEvent& event);
    void onStateChange(SyncEngineState::Change change);
    void flushStateUpdate();

    void schedule(Trigger& trigger, platform::Duration delay);
    void scheduleRetry(Trigger& trigger, const CloudError& error);
    void succeeded(Trigger& trigger);
    void fire(Trigger& trigger, bool send);

    Configuration configuration_;
    platform::QueuePtr queue_;
    SyncEngineState state_;
    std::atomic<bool> stateDirty_{false};
    std::mutex mutex_;  // guards the triggers' deadlines and failure counts
    std::unique_ptr<Trigger> sendTrigger_;
    std::unique_ptr<Trigger> fetchTrigger_;
    platform::ScopedObservation accountObservation_;
    std::uint64_t remoteObserver_ = 0;
};

}  // namespace vt::cloud
