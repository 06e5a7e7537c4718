// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/ZUVEFeedbackQueue.h"

#include "Feedback/FeedbackKeepalive.h"
#include "Feedback/FeedbackOutboxStore.h"
#include "Feedback/FeedbackTransport.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Network/NetworkPathMonitor.h"
#include "Platform/Notifications/NotificationCenter.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

namespace vt {

namespace {

// Runs a file-backed send queue as a chain of hops between a serial file queue and the main
// thread. submit writes a report, then flush lists the files and sendNext takes them by index:
// read, send, remove, next. A temporary failure ends the pass and arms a timer, while a new report
// or a regained network puts the delay back to its start. The flags and the completion map rely on
// the main thread instead of a lock.
std::uint64_t idKey(double id) {
    // -0.0 == 0 holds, so both zeros give the key 0; their raw bits would differ in the sign bit.
    return std::bit_cast<std::uint64_t>(id == 0 ? 0.0 : id);
}

}  // namespace

const std::vector<double>& ZUVEFeedbackQueue::backoffSchedule() {
    static const std::vector<double> schedule = {15, 30, 60, 120, 300};
    return schedule;
}

ZUVEFeedbackQueue& ZUVEFeedbackQueue::shared() {
    // Held by a shared_ptr that is never released: the hops need weak references to it.
    static auto* instance = new std::shared_ptr<ZUVEFeedbackQueue>(std::make_shared<ZUVEFeedbackQueue>());
    return **instance;
}

ZUVEFeedbackQueue::ZUVEFeedbackQueue() : ZUVEFeedbackQueue(Dependencies{}) {}

ZUVEFeedbackQueue::ZUVEFeedbackQueue(Dependencies dependencies)
    : io_(platform::DispatchQueue::serial("plumbrook.feedback.outbox.io")),
      monitorQueue_(platform::DispatchQueue::serial("plumbrook.feedback.outbox.net")),
      monitor_(std::move(dependencies.monitor)),
      store_(std::move(dependencies.store)),
      transport_(dependencies.transport) {
    if (!monitor_) monitor_ = platform::NetworkPathMonitor::makeSystemMonitor();
    if (!store_) store_ = std::make_shared<FeedbackOutboxStore>();
    if (!transport_) transport_ = &FeedbackTransport::standard();
}

ZUVEFeedbackQueue::~ZUVEFeedbackQueue() {
    if (monitor_) monitor_->cancel();
    // The timer's block shares this flag and can outlive the queue, so the flag is set rather than
    // the block withdrawn.
    if (retryWork_) retryWork_->store(true);
}

void ZUVEFeedbackQueue::start() {
    if (started_) return;
    started_ = true;
    // The handler is in place before the monitor starts, so the first path report finds it. It
    // holds the queue weakly because the queue owns the monitor, and a strong reference would keep
    // both alive forever.
    monitor_->pathUpdateHandler = [weak = weakSelf()](const platform::NetworkPath& path) {
        if (auto self = weak.lock()) self->handlePathUpdate(path);
    };
    monitor_->start(monitorQueue_);
    refreshPendingCount();
    // isOnline_ starts as true, so this first pass does not wait for the monitor's first report.
    flush();
}

void ZUVEFeedbackQueue::submit(ValueMap payload, double id, Completion completion) {
    // Registered before the write is queued, so that the first outcome finds it. A submission
    // without a completion leaves an earlier one for the same id in place.
    if (completion) firstOutcome_[idKey(id)] = std::move(completion);
    const auto sinceEpoch = platform::Clock::current().now().time_since_epoch();
    // Seconds become whole milliseconds: 1.5 s gives 1500, and any fraction of a millisecond is
    // cut off.
    const std::int64_t enqueuedAt =
        static_cast<std::int64_t>(std::chrono::duration<double>(sinceEpoch).count() * 1000.0);
    const bool wasOnline = isOnline_;
    // Two hops need the payload, the write and the direct attempt after a failed write, so they
    // share one copy.
    auto shared = std::make_shared<ValueMap>(std::move(payload));
    io_->async([weak = weakSelf(), store = store_, shared, id, enqueuedAt, wasOnline] {
        const bool written = store->write(*shared, id, enqueuedAt);
        platform::onMain([weak, shared, id, written, wasOnline] {
            auto self = weak.lock();
            if (!self) return;
            self->refreshPendingCount();
            const bool configured = self->transport_->isConfigured();
            if (!written) {
                self->postOutcome(id, ZUVEFeedbackDelivery::queued(savingFailedReason));
                // Nothing is in the outbox for a pass to find: make the announced attempt
                // here, once, so that the report is not silently lost.
                if (configured) {
                    self->sendReport(platform::toJSON(Value(*shared), {.pretty = false, .sortedKeys = false}),
                                     [weak, id](ZUVEFeedbackDelivery outcome) {
                                         if (auto again = weak.lock()) again->postOutcome(id, outcome);
                                     });
                }
            }
            // A new report starts the delays over, so the next temporary failure waits 15 s again.
            self->backoffStep_ = 0;
            if (!configured)
                self->postOutcome(id, ZUVEFeedbackDelivery::queued(FeedbackTransport::notSetUpReason));
            else if (wasOnline)
                self->flush();
            else
                self->postOutcome(id, ZUVEFeedbackDelivery::queued(offlineReason));
        });
    });
}

void ZUVEFeedbackQueue::flush() {
    if (!isOnline_) return;
    // Without a service nothing may be sent, and nothing is removed either.
    if (!transport_->isConfigured()) return;
    if (flushing_) {
        // The running pass works on a list taken at its start and would not see a file added
        // since. However many calls arrive meanwhile, they add up to one further pass.
        needsAnotherPass_ = true;
        return;
    }
    flushing_ = true;
    // This pass takes the place of a waiting retry, whose block will see the flag and do nothing.
    if (retryWork_) retryWork_->store(true);
    retryWork_.reset();
    io_->async([weak = weakSelf(), store = store_] {
        auto files = std::make_shared<const Files>(store->list());
        platform::onMain([weak, files] {
            if (auto self = weak.lock()) self->sendNext(files, 0);
        });
    });
}

// Handles one file and calls itself with the next index only after that file is settled, so one
// report of a pass is under way at a time. With two files, indexes 0 and 1 are sent and index 2
// ends the pass. flushing_ stays true throughout.
void ZUVEFeedbackQueue::sendNext(std::shared_ptr<const Files> files, std::size_t index) {
    if (index >= files->size() || !isOnline_) {
        finishPass();
        return;
    }
    const std::filesystem::path file = (*files)[index];
    io_->async([weak = weakSelf(), store = store_, files, index, file] {
        auto report = store->read(file);
        // An unreadable file is removed at once; otherwise each later pass would meet it again.
        if (!report) store->remove(file);
        platform::onMain([weak, files, index, file, report = std::move(report)] {
            auto self = weak.lock();
            if (!self) return;
            if (!report) {
                self->refreshPendingCount();
                self->sendNext(files, index + 1);
                return;
            }
            const double id = report->id;
            self->sendReport(report->body, [weak, files, index, file, id](ZUVEFeedbackDelivery outcome) {
                auto self = weak.lock();
                if (!self) return;
                // A temporary failure keeps the file and leaves the rest of the list untried.
                if (outcome.kind == ZUVEFeedbackDelivery::Kind::queued) {
                    self->postOutcome(id, outcome);
                    // Must be cleared before the flush below, which would otherwise only ask for
                    // another pass and return.
                    self->flushing_ = false;
                    if (self->needsAnotherPass_) {
                        self->needsAnotherPass_ = false;
                        self->flush();
                    }
                    // Comes after the flush, because flush cancels the waiting retry and would
                    // drop this one if the order were reversed.
                    self->scheduleRetry();
                    return;
                }
                self->io_->async([weak, store = self->store_, files, index, file, id, outcome] {
                    // The file is gone before the main thread goes on, so the count requested
                    // there no longer includes it.
                    store->remove(file);
                    platform::onMain([weak, files, index, id, outcome] {
                        auto self = weak.lock();
                        if (!self) return;
                        self->refreshPendingCount();
                        // A refusal for good also removes the file but leaves the delay as it is;
                        // only a delivery resets it.
                        if (outcome.kind == ZUVEFeedbackDelivery::Kind::delivered) self->backoffStep_ = 0;
                        self->postOutcome(id, outcome);
                        self->sendNext(files, index + 1);
                    });
                });
            });
        });
    });
}

// Also reached when the network is lost between two files. The flush below then returns without
// starting a pass, and the remaining files wait for the network's return or another flush.
void ZUVEFeedbackQueue::finishPass() {
    flushing_ = false;
    if (needsAnotherPass_) {
        needsAnotherPass_ = false;
        flush();
    }
}

void ZUVEFeedbackQueue::scheduleRetry() {
    // This is the count of the last finished refresh, not a fresh look at the folder.
    if (pendingCount.get() < 1) return;
    const auto& schedule = backoffSchedule();
    const std::size_t last = schedule.size() - 1;
    // Failures in a row wait 15, 30, 60, 120 and 300 s while the step goes from 0 to 4. It then
    // stays at 4, so the index cannot run past the schedule.
    const double delay = schedule[std::min(backoffStep_, last)];
    backoffStep_ = std::min(backoffStep_ + 1, last);
    // An earlier retry is not cancelled here; it is forgotten, and the flush it runs is
    // harmless (a pass that is already running only asks for one more).
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    retryWork_ = cancelled;
    platform::onMainAfter(platform::Duration(delay), [weak = weakSelf(), cancelled] {
        if (cancelled->load()) return;
        if (auto self = weak.lock()) self->flush();
    });
}

void ZUVEFeedbackQueue::postOutcome(double id, const ZUVEFeedbackDelivery& outcome) {
    if (auto found = firstOutcome_.find(idKey(id)); found != firstOutcome_.end()) {
        // Taken out of the map before the call, so a completion that submits the same id again
        // registers a new entry without disturbing this one. Later outcomes of the report reach
        // only the notification.
        Completion completion = std::move(found->second);
        firstOutcome_.erase(found);
        if (completion) completion(outcome);
    }
    ValueMap info = {{"id", Value(id)}, {"state", Value(outcome.stateName())}};
    if (outcome.kind != ZUVEFeedbackDelivery::Kind::delivered) info["reason"] = Value(outcome.reason);
    platform::NotificationCenter::defaultCenter().post(feedbackQueueDidUpdateNotification, nullptr, std::move(info));
}

void ZUVEFeedbackQueue::refreshPendingCount() {
    // Counting on the serial file queue includes every write and removal queued before it. The new
    // value arrives in a later main-thread hop, not by the time this method returns.
    io_->async([weak = weakSelf(), store = store_] {
        const int count = static_cast<int>(store->list().size());
        platform::onMain([weak, count] {
            if (auto self = weak.lock()) self->pendingCount.set(count);
        });
    });
}

void ZUVEFeedbackQueue::handlePathUpdate(const platform::NetworkPath& path) {
    const bool online = path.isSatisfied();
    platform::onMain([weak = weakSelf(), online] {
        auto self = weak.lock();
        if (!self) return;
        const bool wasOnline = self->isOnline_;
        self->isOnline_ = online;
        // Only the change from offline to online starts a pass. As isOnline_ begins as true, a
        // first report of a working network does nothing here.
        if (!wasOnline && online) {
            self->backoffStep_ = 0;
            self->flush();
        }
    });
}

void ZUVEFeedbackQueue::sendReport(std::string body, std::function<void(ZUVEFeedbackDelivery)> completion) const {
    transport_->sendReport(std::move(body), std::move(completion));
}

ZUVEFeedbackDelivery ZUVEFeedbackQueue::classifyResponse(const std::optional<std::string>& body,
                                                         std::optional<long> status,
                                                         const std::optional<std::string>& transportError) {
    return FeedbackTransport::classifyResponse(body, status, transportError);
}

void ZUVEFeedbackQueue::sendKeepalive() {
    if (platform::MainQueue::isMainThread()) FeedbackKeepalive::shared().start();
    else platform::onMain([] { FeedbackKeepalive::shared().start(); });
}

}  // namespace vt
