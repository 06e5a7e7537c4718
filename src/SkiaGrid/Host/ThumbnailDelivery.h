// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <mutex>

namespace vt {

// One image request's two answers: the final image and, for camera RAW files, the embedded
// preview shown meanwhile. Both hand over under one lock, so once the final image is with
// the view, no provisional one can follow it, whatever the threads do. Any thread.
class ThumbnailDelivery {
public:
    // Runs the hand-over and closes the request to provisional images.
    void deliverFinal(const std::function<void()>& handOver) {
        std::lock_guard guard(lock_);
        finalDelivered_ = true;
        handOver();
    }
    // Runs the hand-over unless the final image came first; whether it ran.
    bool deliverProvisional(const std::function<void()>& handOver) {
        std::lock_guard guard(lock_);
        if (finalDelivered_) return false;
        handOver();
        return true;
    }
    bool finalDelivered() const {
        std::lock_guard guard(lock_);
        return finalDelivered_;
    }

private:
    mutable std::mutex lock_;
    bool finalDelivered_ = false;
};

}  // namespace vt
