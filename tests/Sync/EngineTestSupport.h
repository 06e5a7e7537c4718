// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/ForwardingBackend.h"
#include "Sync/Downstream/SyncDownstreamApplying.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vt::test {

// How many times a buffered line containing the text was logged.
inline std::size_t loggedCount(const std::vector<std::string>& lines, const std::string& text) {
    // A line that holds the text twice still counts once.
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Index of the first line containing the text, or npos.
inline std::size_t firstLine(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return i;
    // npos is larger than any index, so a test that compares two positions must also know that
    // both lines were found.
    return std::string::npos;
}

// Waits for work that another thread does; the bound only ends a broken test.
inline bool eventually(const std::function<bool()>& done) {
    // Real time, which a test's manual clock does not hold still.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        // One more look, in case the work finished between the last check and the deadline.
        if (std::chrono::steady_clock::now() > deadline) return done();
        // The condition is polled without a pause, so it should be cheap, and it must take
        // whatever locks its data needs.
        std::this_thread::yield();
    }
    return true;
}

// Stands in for the applier: keeps every call.
class FakeApplier final : public SyncDownstreamApplying {
public:
    // One shape for all four lists: calls that bring records leave deletions empty, and deletions
    // leave records empty.
    struct Call {
        std::vector<cloud::Record> records;
        std::vector<cloud::RecordID> deletions;
        cloud::DatabaseScope scope;
    };
    void apply(const std::vector<cloud::Record>& records, cloud::DatabaseScope scope) override {
        // Calls can come from another thread while a test reads; for the same reason the getters
        // return copies made under the lock.
        std::lock_guard guard(mutex_);
        applied_.push_back({records, {}, scope});
    }
    void applyDeletions(const std::vector<cloud::RecordID>& ids, cloud::DatabaseScope scope) override {
        std::lock_guard guard(mutex_);
        deleted_.push_back({{}, ids, scope});
    }
    void applyConflictRecord(const cloud::Record& record, cloud::DatabaseScope scope) override {
        std::lock_guard guard(mutex_);
        conflicts_.push_back({{record}, {}, scope});
    }
    void applyRecheckedRecords(const std::vector<cloud::Record>& records) override {
        std::lock_guard guard(mutex_);
        // This call brings no scope, so the private one is filled in; it says nothing about the
        // caller.
        rechecked_.push_back({records, {}, cloud::DatabaseScope::privateScope});
    }
    std::vector<Call> rechecked() const {
        std::lock_guard guard(mutex_);
        return rechecked_;
    }
    std::vector<Call> conflicts() const {
        std::lock_guard guard(mutex_);
        return conflicts_;
    }
    std::vector<Call> applied() const {
        std::lock_guard guard(mutex_);
        return applied_;
    }
    std::vector<Call> deleted() const {
        std::lock_guard guard(mutex_);
        return deleted_;
    }
    // The names of every applied record, in order.
    std::vector<std::string> appliedNames() const {
        // Flattens the apply() calls alone; conflict and rechecked records are kept in their own
        // lists.
        std::lock_guard guard(mutex_);
        std::vector<std::string> out;
        for (const auto& call : applied_)
            for (const auto& r : call.records) out.push_back(r.recordID().recordName);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> applied_;
    std::vector<Call> deleted_;
    std::vector<Call> conflicts_;
    std::vector<Call> rechecked_;
};

// Passes every call on, except that zone listings wait until the gate opens: a folder pass
// that hangs.
class GatedBackend final : public cloud::ForwardingBackend {
public:
    explicit GatedBackend(std::shared_ptr<cloud::CloudBackend> inner) : ForwardingBackend(std::move(inner)) {}
    ~GatedBackend() override { open(); }

    void open() {
        std::lock_guard guard(mutex_);
        // There is no way back: once open, later listings pass without waiting.
        open_ = true;
        changed_.notify_all();
    }
    bool isWaiting() const {
        std::lock_guard guard(mutex_);
        // True from the moment a listing reaches the gate, which tells a test that the folder pass
        // is really under way.
        return waiting_ > 0;
    }

    cloud::CloudResult<std::vector<cloud::RecordZone>> fetchAllZones(cloud::DatabaseScope s) override {
        {
            // The inner block gives the lock back before the call is passed on, so a slow listing
            // does not block open() or isWaiting(). The count drops on leaving the gate, not when
            // the listing is finished.
            std::unique_lock guard(mutex_);
            ++waiting_;
            changed_.wait(guard, [&] { return open_; });
            --waiting_;
        }
        return inner().fetchAllZones(s);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

}  // namespace vt::test
