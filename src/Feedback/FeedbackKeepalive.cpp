// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/FeedbackKeepalive.h"

#include "Feedback/FeedbackTransport.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/NoDestructor.h"

namespace vt {

// Sends a health request when started and repeats it from a main-queue timer, both through the
// transport given at construction. The timer pointer doubles as the running flag: start() returns
// early once it is set, and isRunning() only tests it.
FeedbackKeepalive& FeedbackKeepalive::shared() {
    static platform::detail::NoDestructor<FeedbackKeepalive> instance(FeedbackTransport::standard());
    return *instance;
}

FeedbackKeepalive::FeedbackKeepalive(const FeedbackTransport& transport) : transport_(transport) {}

FeedbackKeepalive::~FeedbackKeepalive() = default;

void FeedbackKeepalive::start() {
    if (timer_ || !transport_.isConfigured()) return;
    transport_.sendKeepaliveRequest();
    // The handler captures the transport's address and not this, so what it relies on at each tick
    // is the transport's lifetime.
    const FeedbackTransport* transport = &transport_;
    timer_ = std::make_unique<platform::DispatchTimer>(platform::DispatchQueue::main(),
                                                       [transport] { transport->sendKeepaliveRequest(); });
    timer_->schedule(platform::Duration(interval), platform::Duration(interval), platform::Duration(tolerance));
}

bool FeedbackKeepalive::isRunning() const {
    return timer_ != nullptr;
}

}  // namespace vt
