// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StoreServer/Service/UserBounds.h"

#include <grpcpp/grpcpp.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace vt::storeserver {

// A wait in milliseconds, rounded up: a wait shorter than one is still a wait.
inline std::string retryText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::ceil(seconds * 1000) / 1000);
    return text;
}

// A call refused, and when trying again may help.
struct Refused {
    Refused() = default;
    explicit Refused(grpc::Status s, std::optional<double> retryAfter = std::nullopt) : status(std::move(s)), retryAfterSeconds(retryAfter) {}
    grpc::Status status;
    std::optional<double> retryAfterSeconds;

    static Refused of(const BoundRefusal& refusal) {
        return Refused(grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, refusal.text), refusal.retryAfterSeconds);
    }
    // Into the call's trailers (while the call is still there, before it is finished).
    void addTo(grpc::ServerContextBase* ctx) const {
        if (retryAfterSeconds) ctx->AddTrailingMetadata("vantrel-retry-after", retryText(*retryAfterSeconds));
    }
};

}  // namespace vt::storeserver
