// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/Clock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace vt::platform {

enum class QoS { userInteractive, userInitiated, defaultQoS, utility, background };

using Work = std::function<void()>;

// A labelled queue of work items. Serial queues run one item at a time in order;
// concurrent queues run items in parallel, except barrier items, which run alone.
// Queues run on a shared, growing pool of threads, so a `sync` from inside another
// queue's work never starves. Queues are shared objects: keep the shared_ptr.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Kind { serial, concurrent, main };

    static std::shared_ptr<DispatchQueue> serial(std::string label, QoS qos = QoS::defaultQoS);
    static std::shared_ptr<DispatchQueue> concurrent(std::string label, QoS qos = QoS::defaultQoS);
    // The process-wide main queue (see MainQueue.h for its executor).
    static std::shared_ptr<DispatchQueue> main();
    // A process-wide concurrent queue per quality of service.
    static std::shared_ptr<DispatchQueue> global(QoS qos = QoS::defaultQoS);

    virtual ~DispatchQueue() = default;

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }
    QoS qos() const { return qos_; }

    virtual void async(Work work) = 0;
    // Runs work on the queue and waits for it. Called on the queue itself (serial or main)
    // it runs inline instead of deadlocking.
    virtual void sync(const Work& work) = 0;
    // On a concurrent queue: waits for earlier items, runs alone, then lets later items run.
    // On a serial queue it is a plain async.
    virtual void asyncBarrier(Work work) = 0;
    virtual void syncBarrier(const Work& work) = 0;
    // Runs work on the queue after the delay, measured on the process clock (a delay <= 0
    // is a plain async).
    void asyncAfter(Duration delay, Work work);

    // True when the calling thread is running an item of this queue.
    bool isCurrent() const;
    // The queue whose item the calling thread runs, or null.
    static DispatchQueue* currentQueue();

protected:
    DispatchQueue(std::string label, Kind kind, QoS qos)
        : label_(std::move(label)), kind_(kind), qos_(qos) {}

private:
    std::string label_;
    Kind kind_;
    QoS qos_;
};

using QueuePtr = std::shared_ptr<DispatchQueue>;

// A repeating or one-shot timer that runs its handler on a queue. Deadlines are read from
// the process clock; `leeway` is how late a tick may come (kept for callers, not enforced).
// Ticks of one timer never run at the same time, and a tick still waiting on the queue when
// the timer is cancelled does not run.
class DispatchTimer {
public:
    // The timer holds the queue; the handler must not hold the timer strongly.
    DispatchTimer(QueuePtr queue, Work handler);
    ~DispatchTimer();
    DispatchTimer(const DispatchTimer&) = delete;
    DispatchTimer& operator=(const DispatchTimer&) = delete;

    // First tick after `firstDelay`, then every `interval` (interval <= 0: one shot).
    // Scheduling again replaces the previous schedule; after cancel() it does nothing.
    void schedule(Duration firstDelay, Duration interval, Duration leeway = Duration(0));
    void cancel();
    bool isCancelled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Tracks a set of work items; `notify` runs once all that entered have left.
class DispatchGroup {
public:
    DispatchGroup();
    void enter();
    void leave();
    void async(const QueuePtr& queue, Work work);
    // Waits until the group is empty; false on time-out (timeout < 0: forever, real time).
    bool wait(Duration timeout = Duration(-1));
    void notify(const QueuePtr& queue, Work work);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vt::platform
