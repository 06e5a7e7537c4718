// SPDX-License-Identifier: GPL-3.0-or-later
// A network path monitor that reports what the test tells it.
#pragma once

#include "Platform/Network/NetworkPathMonitor.h"

namespace vt::test {

class FakePathMonitor final : public platform::NetworkPathMonitor {
public:
    void start(platform::QueuePtr queue) override { queue_ = std::move(queue); }
    void cancel() override { queue_.reset(); }

    // Delivers a path on the monitor's queue, as the system's monitor would.
    void report(bool satisfied) {
        if (!queue_ || !pathUpdateHandler) return;
        platform::NetworkPath path;
        path.status = satisfied ? platform::NetworkPath::Status::satisfied : platform::NetworkPath::Status::unsatisfied;
        queue_->async([handler = pathUpdateHandler, path] { handler(path); });
    }
    bool isStarted() const { return queue_ != nullptr; }

private:
    platform::QueuePtr queue_;
};

}  // namespace vt::test
