// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>

namespace vt {

// Shared by whoever asked for a scan and the scan itself: the requester cancels, the scan
// looks before each image.
class ScanCancellation {
public:
    void cancel() {
        std::lock_guard guard(lock_);
        cancelled_ = true;
    }
    bool isCancelled() const {
        std::lock_guard guard(lock_);
        return cancelled_;
    }

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
};

}  // namespace vt
