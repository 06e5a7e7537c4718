// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/CacheStatusPillText.h"

namespace vt {

// Words a cache status for the pill: a fixed tooltip when idle, otherwise the job, the counts and
// a tooltip joining both.
CacheStatusPillText CacheStatusPillText::of(const CacheStatus& status, std::optional<std::int64_t> waiting) {
    CacheStatusPillText text;
    // A given 0 also replaces the status's own count, so the pill is then busy only while a job is
    // current.
    const std::int64_t queued = waiting.value_or(status.queued);
    text.busy = status.current.has_value() || queued > 0;
    if (!text.busy) {
        text.tooltip = "Thumbnail generation status (details in Show Log)";
        return text;
    }
    text.job = status.current.value_or("…");
    const std::string failedPart = status.failed >= 1 ? " · " + std::to_string(status.failed) + " failed" : "";
    text.counts = std::to_string(queued) + " queued · " + std::to_string(status.completed) + " done" + failedPart;
    text.tooltip = "Thumbnail generation: " + text.job + " — " + text.counts + " (details in Show Log)";
    return text;
}

}  // namespace vt
