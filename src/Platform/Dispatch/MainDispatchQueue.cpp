// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainDispatchQueue.h"

#include "Platform/Dispatch/CurrentQueue.h"
#include "Platform/Dispatch/InFlightWork.h"
#include "Platform/Dispatch/NoDestructor.h"

namespace vt::platform::detail {

MainDispatchQueue& MainDispatchQueue::shared() {
    // Held by a shared_ptr so that shared_from_this works (asyncAfter, timers); never freed.
    static NoDestructor<std::shared_ptr<MainDispatchQueue>> queue(std::make_shared<MainDispatchQueue>());
    return *queue.get();
}

void MainDispatchQueue::async(Work work) {
    std::shared_ptr<MainQueueExecutor> executor;
    {
        std::lock_guard lock(mutex_);
        pending_.emplace_back(nextSequence_++, std::move(work));
        pendingCount_.fetch_add(1, std::memory_order_release);
        executor = executor_;
    }
    InFlightWork::mainQueued();
    if (executor) executor->wakeUp();
}

void MainDispatchQueue::sync(const Work& work) {
    if (isMainThread()) {
        CurrentQueueScope current(this);
        work();
        return;
    }
    runAndWait([this](Work item) { async(std::move(item)); }, work);
}

std::size_t MainDispatchQueue::runTurn() {
    std::uint64_t end = 0;
    {
        std::lock_guard lock(mutex_);
        end = nextSequence_;
    }
    // Items are taken one at a time, so a turn started inside this one (a nested event
    // loop) continues in order from where this one is, and this one then stops at `end`.
    CurrentQueueScope current(this);
    std::size_t ran = 0;
    for (;;) {
        Work work;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty() || pending_.front().first >= end) break;
            work = std::move(pending_.front().second);
            pending_.pop_front();
            pendingCount_.fetch_sub(1, std::memory_order_release);
        }
        work();
        ++ran;
    }
    return ran;
}

bool MainDispatchQueue::hasExecutor() {
    std::lock_guard lock(mutex_);
    return executor_ != nullptr;
}

void MainDispatchQueue::setExecutor(std::shared_ptr<MainQueueExecutor> executor) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        executor_ = executor;
        wake = !pending_.empty();
    }
    if (executor && wake) executor->wakeUp();
}

}  // namespace vt::platform::detail
