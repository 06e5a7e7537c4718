// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/ZUVEFeedbackDelivery.h"

#include <functional>
#include <optional>
#include <string>

namespace vt {

namespace platform {
class UserDefaults;
}

// The HTTP side of feedback: one POST of a report to base + "/report", one GET of
// base + "/health", and the reading of the service's answer. Settings are read from the
// defaults at each request; with feedback off nothing is sent.
class FeedbackTransport {
public:
    static constexpr double defaultTimeoutSeconds = 75;
    // Told to the submitter when there is no service to send to; the report waits.
    static constexpr const char* notSetUpReason =
        "feedback is not set up on this computer — it will be sent once a feedback service is configured";

    // The defaults must outlive the transport.
    explicit FeedbackTransport(platform::UserDefaults& defaults, double timeoutSeconds = defaultTimeoutSeconds);

    // The transport of the standard defaults (looked up at each use).
    static FeedbackTransport& standard();

    platform::UserDefaults& defaults() const;
    bool isConfigured() const;

    // Posts one serialised payload and calls the completion once, on the main queue: from a
    // request thread after the answer is read, or before returning when feedback is off
    // (queued: the report must stay). Redirects are not followed, so the key goes nowhere
    // but the configured address.
    void sendReport(std::string body, std::function<void(ZUVEFeedbackDelivery)> completion) const;

    // One keep-alive request; its answer is only logged. Skipped when feedback is off.
    void sendKeepaliveRequest() const;

    // A transport error wins over any response; then the status decides.
    static ZUVEFeedbackDelivery classifyResponse(const std::optional<std::string>& body, std::optional<long> status,
                                                 const std::optional<std::string>& transportError);

private:
    FeedbackTransport() = default;

    platform::UserDefaults* defaults_ = nullptr;  // null: the standard defaults
    double timeoutSeconds_ = defaultTimeoutSeconds;
};

}  // namespace vt
