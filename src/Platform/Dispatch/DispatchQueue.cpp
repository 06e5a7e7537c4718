// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/DispatchQueue.h"

#include "Platform/Dispatch/ConcurrentQueue.h"
#include "Platform/Dispatch/CurrentQueue.h"
#include "Platform/Dispatch/DelayScheduler.h"
#include "Platform/Dispatch/MainDispatchQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Dispatch/SerialQueue.h"

#include <array>

namespace vt::platform {

// Builds serial and concurrent queues, hands out the process-wide ones, and answers which queue
// the calling thread is on. Callers get the base type, while the concrete classes supply async and
// sync. Delayed work goes through the shared scheduler, which receives an owning pointer to the
// target queue.
std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label, QoS qos) {
    return std::make_shared<detail::SerialQueue>(std::move(label), qos);
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(std::string label, QoS qos) {
    return std::make_shared<detail::ConcurrentQueue>(std::move(label), qos);
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    return detail::MainDispatchQueue::shared().shared_from_this();
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(QoS qos) {
    using Queues = std::array<std::shared_ptr<DispatchQueue>, 5>;
    // The order must match the QoS enumerators, because the lookup below uses the enum value as an
    // index: utility is 3 and picks the fourth queue.
    static detail::NoDestructor<Queues> queues(Queues{
        concurrent("global.userInteractive", QoS::userInteractive),
        concurrent("global.userInitiated", QoS::userInitiated),
        concurrent("global.default", QoS::defaultQoS),
        concurrent("global.utility", QoS::utility),
        concurrent("global.background", QoS::background),
    });
    // A value outside the five entries makes at() throw instead of reading past the array.
    return queues->at(static_cast<std::size_t>(qos));
}

void DispatchQueue::asyncAfter(Duration delay, Work work) {
    detail::DelayScheduler::shared().schedule(delay, shared_from_this(), std::move(work));
}

bool DispatchQueue::isCurrent() const {
    return currentQueue() == this;
}

DispatchQueue* DispatchQueue::currentQueue() {
    // A queue recorded for this thread takes precedence, so a serial queue's item that sync runs
    // on the main thread reports the serial queue.
    if (DispatchQueue* queue = detail::queueOfThisThread()) return queue;
    // Main-thread code outside a main-queue item (start-up, a test body, an event handler)
    // is on the main queue too.
    auto& main = detail::MainDispatchQueue::shared();
    return main.isMainThread() ? &main : nullptr;
}

}  // namespace vt::platform
