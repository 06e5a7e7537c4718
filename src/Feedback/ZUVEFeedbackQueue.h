// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/ZUVEFeedbackDelivery.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Observable/Published.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

namespace platform {
class NetworkPathMonitor;
struct NetworkPath;
}  // namespace platform
class FeedbackOutboxStore;
class FeedbackTransport;

// Posted on the main thread for every outcome of a report, no object; user info "id" (the
// report id), "state" ("queued", "failed", "delivered") and, but for "delivered", "reason".
inline constexpr const char* feedbackQueueDidUpdateNotification = "ZUVEFeedbackQueueDidUpdate";

// The one report outbox. A submitted report is first written as a file in
// Application Support/Plumbrook/feedback-outbox, so that it survives a crash, a quit or a
// lost network; passes then send the waiting files one at a time, oldest first. A file
// leaves when the service accepted it, refused it for good, or it cannot be read; a
// temporary failure ends the pass and a retry follows after 15, 30, 60, 120, then 300 s.
// With no feedback service set up, reports wait and nothing is sent.
//
// Everything but the file work runs on the main thread; the files are touched only on the
// serial queue "plumbrook.feedback.outbox.io". Own instances through std::shared_ptr: the
// hops hold the queue weakly.
class ZUVEFeedbackQueue : public std::enable_shared_from_this<ZUVEFeedbackQueue> {
public:
    using Completion = std::function<void(const ZUVEFeedbackDelivery&)>;

    static constexpr const char* savingFailedReason = "could not be saved to disk — will try to send now";
    static constexpr const char* offlineReason =
        "you’re offline — it will be sent automatically when you’re back online";

    struct Dependencies {
        std::unique_ptr<platform::NetworkPathMonitor> monitor;  // null: the system's
        std::shared_ptr<FeedbackOutboxStore> store;             // null: Application Support
        const FeedbackTransport* transport = nullptr;           // null: the standard one; must outlive the queue
    };

    // The process-wide outbox, created on first use and never torn down.
    static ZUVEFeedbackQueue& shared();

    ZUVEFeedbackQueue();
    explicit ZUVEFeedbackQueue(Dependencies dependencies);
    ~ZUVEFeedbackQueue();
    ZUVEFeedbackQueue(const ZUVEFeedbackQueue&) = delete;
    ZUVEFeedbackQueue& operator=(const ZUVEFeedbackQueue&) = delete;

    // Number of report files at the last count; the palette shows a busy sign while >= 1.
    platform::Published<int> pendingCount{0};

    // Once per process: starts the network monitor, counts the outbox and starts a pass.
    void start();
    // Hands over one report (a JSON object); returns at once. The completion, if any, is
    // called once on the main thread with the report's first outcome; a later submission
    // with the same id replaces it uncalled.
    void submit(ValueMap payload, double id, Completion completion = {});
    // Starts a pass when online and none runs; during a pass, asks for one more.
    void flush();
    void refreshPendingCount();
    // The monitor's handler (on the monitor's queue).
    void handlePathUpdate(const platform::NetworkPath& path);

    // One delivery attempt of a serialised payload, completion on the main thread.
    void sendReport(std::string body, std::function<void(ZUVEFeedbackDelivery)> completion) const;
    static ZUVEFeedbackDelivery classifyResponse(const std::optional<std::string>& body, std::optional<long> status,
                                                 const std::optional<std::string>& transportError);
    // Starts the shared keep-alive (one "/health" now, then every 600 s). Main thread.
    static void sendKeepalive();

    // State, for the views and the tests (main thread).
    bool isStarted() const { return started_; }
    bool isOnline() const { return isOnline_; }
    bool isFlushing() const { return flushing_; }
    std::size_t backoffStep() const { return backoffStep_; }
    bool hasRetryScheduled() const { return retryWork_ && !retryWork_->load(); }

    static const std::vector<double>& backoffSchedule();

private:
    using Files = std::vector<std::filesystem::path>;
    std::weak_ptr<ZUVEFeedbackQueue> weakSelf() { return weak_from_this(); }

    void sendNext(std::shared_ptr<const Files> files, std::size_t index);
    void postOutcome(double id, const ZUVEFeedbackDelivery& outcome);
    void scheduleRetry();
    void finishPass();

    platform::QueuePtr io_;
    platform::QueuePtr monitorQueue_;
    std::unique_ptr<platform::NetworkPathMonitor> monitor_;
    std::shared_ptr<FeedbackOutboxStore> store_;
    const FeedbackTransport* transport_;

    bool isOnline_ = true;
    bool started_ = false;
    bool flushing_ = false;
    bool needsAnotherPass_ = false;
    std::size_t backoffStep_ = 0;
    // The scheduled retry; setting the flag cancels it.
    std::shared_ptr<std::atomic<bool>> retryWork_;
    // Keyed by the id's bits, so that any double (NaN too) is a usable key; 0 and -0 are one.
    std::map<std::uint64_t, Completion> firstOutcome_;
};

}  // namespace vt
