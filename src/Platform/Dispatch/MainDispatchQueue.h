// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace vt::platform::detail {

// The main queue: items wait in a list until the main thread runs a turn (the installed
// executor from its event loop, or a test pump). A turn runs only the items queued before
// it started; what they queue runs in a later turn.
class MainDispatchQueue final : public DispatchQueue {
public:
    MainDispatchQueue() : DispatchQueue("main", Kind::main, QoS::userInteractive) {}

    static MainDispatchQueue& shared();

    void async(Work work) override;
    void sync(const Work& work) override;
    void asyncBarrier(Work work) override { async(std::move(work)); }
    void syncBarrier(const Work& work) override { sync(work); }

    std::size_t runTurn();
    bool hasPending() const { return pendingCount_.load(std::memory_order_acquire) > 0; }

    void setExecutor(std::shared_ptr<MainQueueExecutor> executor);
    bool hasExecutor();
    void setMainThread(std::thread::id id) { mainThread_.store(id, std::memory_order_release); }
    bool isMainThread() const { return mainThread_.load(std::memory_order_acquire) == std::this_thread::get_id(); }

private:
    std::mutex mutex_;
    std::deque<std::pair<std::uint64_t, Work>> pending_;
    std::uint64_t nextSequence_ = 0;
    std::shared_ptr<MainQueueExecutor> executor_;
    std::atomic<std::size_t> pendingCount_{0};
    std::atomic<std::thread::id> mainThread_{};
};

}  // namespace vt::platform::detail
