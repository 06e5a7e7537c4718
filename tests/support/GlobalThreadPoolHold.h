// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

namespace vt::test {

// Holds Qt's global thread pool (to which Qt's raster engine hands large fills and waits for
// them) to one busy thread, so that a paint made meanwhile can only finish on its own thread.
// A paint that hands work to the pool waits until the hold gives up, which only a paint that
// needed the pool makes it do.
class GlobalThreadPoolHold {
public:
    // Long enough never to end a hold that the test releases, short enough to fail a faulty
    // paint in seconds instead of hanging the test.
    static constexpr int kGiveUpMs = 5000;

    GlobalThreadPoolHold() : pool_(*QThreadPool::globalInstance()), maxThreads_(pool_.maxThreadCount()) {
        pool_.setMaxThreadCount(1);
        pool_.start([this] {
            holding_.release();
            gaveUp_ = !release_.tryAcquire(1, kGiveUpMs);
        });
        holding_.acquire();
    }
    ~GlobalThreadPoolHold() {
        release();
        pool_.setMaxThreadCount(maxThreads_);
    }
    GlobalThreadPoolHold(const GlobalThreadPoolHold&) = delete;
    GlobalThreadPoolHold& operator=(const GlobalThreadPoolHold&) = delete;

    // Lets the pool go; whether what ran meanwhile finished without it.
    bool releaseUnneeded() {
        release();
        return !gaveUp_;
    }

private:
    void release() {
        if (released_) return;
        released_ = true;
        release_.release();
        pool_.waitForDone();
    }

    QThreadPool& pool_;
    const int maxThreads_;
    QSemaphore holding_, release_;
    std::atomic<bool> gaveUp_{false};
    bool released_ = false;
};

}  // namespace vt::test
