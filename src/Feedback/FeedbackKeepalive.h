// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

namespace vt {

namespace platform {
class DispatchTimer;
}
class FeedbackTransport;

// Tells the feedback service every ten minutes that the program runs: one "/health" request
// at once, then one per 600 s on a timer of the main queue. One timer at most, kept for the
// life of the object (the shared one lives as long as the process).
class FeedbackKeepalive {
public:
    static constexpr double interval = 600;
    static constexpr double tolerance = 30;

    static FeedbackKeepalive& shared();
    // The transport must outlive the keep-alive.
    explicit FeedbackKeepalive(const FeedbackTransport& transport);
    ~FeedbackKeepalive();

    // Call on the main thread. With feedback off it does nothing, so a later call (once the
    // service is set up) can still start it; a second call with the timer running does nothing.
    void start();
    bool isRunning() const;

private:
    const FeedbackTransport& transport_;
    std::unique_ptr<platform::DispatchTimer> timer_;
};

}  // namespace vt
