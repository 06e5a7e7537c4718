// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Sidecar/XMPWriteError.h"

#include <string>
#include <variant>

namespace vt {

// The rating service's own error; it carries no text. failedToWrite is never produced:
// write failures surface as the writer's errors.
enum class XMPRatingError { invalidRating, failedToWrite };

// What a rating or label change can fail with: the service's own error, or the writer's
// (which includes the read-only-share refusal), unchanged.
struct XMPRatingFailure {
    std::variant<XMPRatingError, XMPWriterError> failure;

    XMPRatingFailure(XMPRatingError e) : failure(e) {}
    XMPRatingFailure(XMPWriterError e) : failure(std::move(e)) {}
    XMPRatingFailure(XMPWriteGuardError e) : failure(XMPWriterError(std::move(e))) {}

    const XMPRatingError* ratingError() const { return std::get_if<XMPRatingError>(&failure); }
    const XMPWriterError* writerError() const { return std::get_if<XMPWriterError>(&failure); }
    const XMPWriteGuardError* guardError() const {
        const XMPWriterError* writer = writerError();
        return writer ? writer->guardError() : nullptr;
    }

    // The text logged for the failure: the writer's description, or the system's generic
    // text for the service's own error.
    std::string description() const;
};

using XMPRatingStatus = Result<void, XMPRatingFailure>;

}  // namespace vt
