// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>

namespace vt {

// One message of the feedback chat, identified by `ts` (milliseconds since 1970, unique and
// increasing within a run; also the report id in the outbox).
struct ZUVEFeedbackEntry {
    std::string text;  // the trimmed draft, or "(attachment only)"
    std::int64_t imageCount = 0;
    std::optional<bool> ok;  // none: open; true: delivered; false: failed
    double ts = 0;
    std::optional<std::string> err;  // the reason of the last failure or of the wait
    std::optional<bool> queued;      // true while the outbox holds it for a later attempt

    // "text", "imageCount", "ts" always; "ok", "err", "queued" only when set.
    Value toValue() const;
    // None when a required member is missing or of another type.
    static std::optional<ZUVEFeedbackEntry> fromValue(const Value& value);

    // "…", "⏳ queued", "✓ sent" or "✗ failed".
    std::string statusText() const;
    // ["📎" count "  "] date and time in the user's locale "  " status text.
    static std::string statusLine(const ZUVEFeedbackEntry& entry);

    bool operator==(const ZUVEFeedbackEntry&) const = default;
};

}  // namespace vt
