// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/ForwardingBackend.h"
#include "Cloud/Sync/SyncEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace vt::cloud::test {

// Records every event, checks that they come one at a time on the engine's queue, and
// provides the records it was given to stage, like the app's delegate does.
class RecordingDelegate final : public SyncEngineDelegate {
public:
    // Keyed by record ID: staging the same ID again replaces the value that the next batch will
    // send.
    void stage(Record record) {
        std::lock_guard lock(mutex_);
        staged_.insert_or_assign(record.recordID(), std::move(record));
    }

    void handleEvent(const SyncEngineEvent& event, SyncEngine& engine) override {
        EXPECT_TRUE(engine.queue()->isCurrent()) << describe(event);
        // The counter's old value must be 0. An event delivered while another is still being
        // handled, from a second thread or from within the hook, would find 1.
        EXPECT_EQ(inside_++, 0) << "two events at once: " << describe(event);
        std::function<void(const SyncEngineEvent&, SyncEngine&)> hook;
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
            hook = onEvent;
        }
        // Runs on a copy of the hook and after the mutex is released, so a hook may call stage(),
        // all() or clear(), which take the same mutex. The event is already in the list by then.
        if (hook) hook(event, engine);
        --inside_;
        // The notification is sent without waitMutex_, so it can slip in between a waiter's check
        // and its wait; the short steps in waitFor cover that.
        changed_.notify_all();
    }

    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext& context, SyncEngine& engine) override {
        EXPECT_TRUE(engine.queue()->isCurrent());
        // Only changes within the scope of this send are offered; the rest stay pending.
        std::vector<PendingRecordZoneChange> pending;
        for (const auto& change : engine.state().pendingRecordZoneChanges())
            if (context.options.scope.contains(change)) pending.push_back(change);
        return RecordZoneChangeBatch::make(pending, [&](const RecordID& id) -> std::optional<Record> {
            std::lock_guard lock(mutex_);
            auto it = staged_.find(id);
            if (it != staged_.end()) return it->second;
            // A save without a staged value is dropped from the pending changes, or it would be
            // offered again with every batch. mutex_ is held here, so the removal must not deliver
            // an event from inside the call: handleEvent locks the same mutex.
            engine.state().removePendingRecordZoneChanges({PendingRecordZoneChange::saveRecord(id)});
            return std::nullopt;
        });
    }

    template <class E>
    std::vector<E> all() const {
        std::lock_guard lock(mutex_);
        std::vector<E> out;
        for (const auto& e : events_)
            if (auto* x = std::get_if<E>(&e)) out.push_back(*x);
        return out;
    }
    // The events' names in order, state updates left out.
    std::vector<std::string> names() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : events_) {
            if (std::holds_alternative<sync_event::StateUpdate>(e)) continue;
            // Keeps what stands before the first parenthesis of the description; without one, find
            // gives npos and the whole text is kept.
            std::string d = describe(e);
            out.push_back(d.substr(0, d.find('(')));
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    // Waits (boundedly; the bound only ends a broken test) until the events satisfy `done`.
    bool waitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The condition runs under waitMutex_ but not under mutex_, so it may call all() or
        // names(). It is checked again at least every 20 ms, which also lets it watch things that
        // send no notification.
        std::unique_lock lock(waitMutex_);
        while (!done()) {
            if (changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20))) ==
                    std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= deadline)
                return done();
        }
        return true;
    }

    // Set it before events can arrive: handleEvent copies it under the mutex, but a plain
    // assignment takes no lock.
    std::function<void(const SyncEngineEvent&, SyncEngine&)> onEvent;

private:
    mutable std::mutex mutex_;
    std::mutex waitMutex_;
    std::condition_variable changed_;
    std::vector<SyncEngineEvent> events_;
    std::map<RecordID, Record> staged_;
    std::atomic<int> inside_{0};
};

// Passes every call on and notes the record requests and when they came.
class RequestLog final : public ForwardingBackend {
public:
    explicit RequestLog(std::shared_ptr<CloudBackend> inner) : ForwardingBackend(std::move(inner)) {}

    struct Modify {
        std::size_t saves = 0;
        std::size_t deletes = 0;
        SavePolicy policy = SavePolicy::allKeys;
        bool atomically = true;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Modify> modifies() const {
        std::lock_guard lock(mutex_);
        return modifies_;
    }

    ModifyResult modifyRecords(DatabaseScope s, const ModifyRequest& request) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            // Noted before the call is passed on, so a request that the back end behind refuses
            // counts as well.
            modifies_.push_back({request.recordsToSave.size(), request.recordIDsToDelete.size(), request.savePolicy,
                                 request.atomically, platform::Clock::current().uptime()});
            // Taken out under the lock, so that only one request gets the hook, and run after the
            // lock is released, so that it may cause further requests.
            hook = std::exchange(whileModifying, nullptr);
        }
        if (hook) hook();
        return inner().modifyRecords(s, request);
    }
    // Runs once, inside the next modify request.
    std::function<void()> whileModifying;

private:
    mutable std::mutex mutex_;
    std::vector<Modify> modifies_;
};

}  // namespace vt::cloud::test
