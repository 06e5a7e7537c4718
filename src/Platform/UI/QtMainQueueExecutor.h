// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/MainQueue.h"

#include <atomic>
#include <memory>

class QObject;

namespace vt::platform {

// Runs the main queue inside the Qt event loop. Create it on the GUI thread and hand it to
// MainQueue::installExecutor: a wake-up from any thread posts one event to that
// thread, which runs a main-queue turn; wake-ups that come while one is already posted ride
// along with it.
class QtMainQueueExecutor final : public MainQueueExecutor {
public:
    QtMainQueueExecutor();
    ~QtMainQueueExecutor() override;
    QtMainQueueExecutor(const QtMainQueueExecutor&) = delete;
    QtMainQueueExecutor& operator=(const QtMainQueueExecutor&) = delete;

    void wakeUp() override;

private:
    std::shared_ptr<std::atomic<bool>> posted_;
    std::unique_ptr<QObject> context_;  // lives on the GUI thread; receives the wake-ups
};

}  // namespace vt::platform
