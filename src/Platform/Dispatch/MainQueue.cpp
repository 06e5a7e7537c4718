// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"

#include "Platform/Dispatch/DelayScheduler.h"
#include "Platform/Dispatch/InFlightWork.h"
#include "Platform/Dispatch/MainDispatchQueue.h"

#include <algorithm>
#include <thread>

namespace vt::platform {

using detail::MainDispatchQueue;

void MainQueue::installExecutor(std::shared_ptr<MainQueueExecutor> executor) {
    auto& queue = MainDispatchQueue::shared();
    queue.setMainThread(std::this_thread::get_id());
    queue.setExecutor(std::move(executor));
}

bool MainQueue::hasExecutor() {
    return MainDispatchQueue::shared().hasExecutor();
}

void MainQueue::runPending() {
    MainDispatchQueue::shared().runTurn();
}

bool MainQueue::isMainThread() {
    return MainDispatchQueue::shared().isMainThread();
}

void MainQueue::adoptCurrentThreadAsMain() {
    MainDispatchQueue::shared().setMainThread(std::this_thread::get_id());
}

std::size_t MainQueue::drain() {
    auto& queue = MainDispatchQueue::shared();
    std::size_t ran = 0;
    for (;;) {
        // Background work may wait for the main queue (a sync onto it), so the main
        // queue's turns go on while waiting for the background to finish.
        detail::InFlightWork::waitUntilIdleOr([&] { return queue.hasPending(); });
        const std::size_t turn = queue.runTurn();
        ran += turn;
        if (turn == 0 && detail::InFlightWork::idle() && !queue.hasPending()) return ran;
    }
}

void MainQueue::advanceAndDrain(Duration by) {
    drain();
    auto* clock = dynamic_cast<ManualClock*>(&Clock::current());
    if (!clock) return;  // a clock that runs by itself cannot be moved
    const auto target =
        clock->uptime() + std::chrono::round<std::chrono::steady_clock::duration>(std::max(by, Duration(0)));
    auto& scheduler = detail::DelayScheduler::shared();
    // Step from deadline to deadline, draining at each, so that work which the drained
    // items schedule (a timer re-armed from the main queue) still fires within `by`.
    while (auto next = scheduler.nextDeadline(clock)) {
        if (*next > target) break;
        clock->advanceTo(*next);
        drain();
    }
    clock->advanceTo(target);
    drain();
}

}  // namespace vt::platform
