// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vt {

// The outcome of one report: waiting in the outbox for a later attempt, refused for good
// (its file is gone), or accepted (its file is gone).
struct ZUVEFeedbackDelivery {
    enum class Kind { queued, failedPermanent, delivered };

    Kind kind = Kind::queued;
    std::string reason;  // empty for delivered

    static ZUVEFeedbackDelivery queued(std::string reason) { return {Kind::queued, std::move(reason)}; }
    static ZUVEFeedbackDelivery failedPermanent(std::string reason) {
        return {Kind::failedPermanent, std::move(reason)};
    }
    static ZUVEFeedbackDelivery delivered() { return {Kind::delivered, {}}; }

    // The "state" of the update notification: "queued", "failed" or "delivered".
    const char* stateName() const {
        switch (kind) {
            case Kind::queued: return "queued";
            case Kind::failedPermanent: return "failed";
            case Kind::delivered: return "delivered";
        }
        return "queued";
    }

    bool operator==(const ZUVEFeedbackDelivery&) const = default;
};

}  // namespace vt
