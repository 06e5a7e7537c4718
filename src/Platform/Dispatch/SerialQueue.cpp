// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/SerialQueue.h"

#include "Platform/Dispatch/CurrentQueue.h"
#include "Platform/Dispatch/InFlightWork.h"
#include "Platform/Dispatch/WorkerPool.h"

namespace vt::platform::detail {

namespace {
// Items run per pool job before the queue goes to the back of the pool's line, so that a
// busy queue does not keep a thread from the other queues.
constexpr int kItemsPerTurn = 16;
}  // namespace

void SerialQueue::async(Work work) {
    InFlightWork::queued();
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
        start = !scheduled_;
        scheduled_ = true;
    }
    if (start) {
        WorkerPool::shared().submit([self = std::static_pointer_cast<SerialQueue>(shared_from_this())] {
            self->runSome();
        });
    }
}

void SerialQueue::sync(const Work& work) {
    if (isCurrent()) {
        work();
        return;
    }
    runAndWait([this](Work item) { async(std::move(item)); }, work);
}

void SerialQueue::runSome() {
    CurrentQueueScope current(this);
    for (int ran = 0; ran < kItemsPerTurn; ++ran) {
        Work work;
        {
            std::lock_guard lock(mutex_);
            if (items_.empty()) {
                scheduled_ = false;
                return;
            }
            work = std::move(items_.front());
            items_.pop_front();
        }
        work();
        work = nullptr;  // what the item captured goes before the item counts as done
        InFlightWork::finished();
    }
    {
        std::lock_guard lock(mutex_);
        if (items_.empty()) {
            scheduled_ = false;
            return;
        }
    }
    WorkerPool::shared().submit([self = std::static_pointer_cast<SerialQueue>(shared_from_this())] {
        self->runSome();
    });
}

}  // namespace vt::platform::detail
