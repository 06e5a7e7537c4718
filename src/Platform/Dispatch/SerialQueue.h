// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <deque>
#include <mutex>

namespace vt::platform::detail {

// Runs its items one at a time, in order, on whichever pool thread is free. The queue
// holds no thread of its own while it is empty.
class SerialQueue final : public DispatchQueue {
public:
    SerialQueue(std::string label, QoS qos) : DispatchQueue(std::move(label), Kind::serial, qos) {}

    void async(Work work) override;
    void sync(const Work& work) override;
    void asyncBarrier(Work work) override { async(std::move(work)); }
    void syncBarrier(const Work& work) override { sync(work); }

private:
    void runSome();

    std::mutex mutex_;
    std::deque<Work> items_;
    bool scheduled_ = false;  // a pool job is running or about to run this queue's items
};

}  // namespace vt::platform::detail
