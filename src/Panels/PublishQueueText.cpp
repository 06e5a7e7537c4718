// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/PublishQueueText.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace vt {

// Turns publishing state into what the queue and gallery rows show. The functions keep no state
// and don't call each other: each takes plain values and returns a label, a shortened list, a
// subtitle or a cover path. The caller supplies the file test for covers.
PhaseLabel phaseLabel(const PublishPhase& phase) {
    switch (phase.kind) {
        case PublishPhase::Kind::waiting: return {"queued", PhaseColour::secondary};
        case PublishPhase::Kind::exporting: return {"exporting…", PhaseColour::orange};
        case PublishPhase::Kind::uploading: {
            // NaN is tested first because std::clamp would pass it through, and converting it to
            // int is undefined.
            const double p = std::isnan(phase.progress) ? 0.0 : std::clamp(phase.progress, 0.0, 1.0);
            // The cast cuts off the fraction, so 0.999 reads 99% and 100% needs a full 1.0.
            return {std::to_string(static_cast<int>(p * 100)) + "%", PhaseColour::orange};
        }
        case PublishPhase::Kind::done: return {"✓", PhaseColour::green};
        case PublishPhase::Kind::failed:
            return {phase.message.empty() ? "failed" : phase.message, PhaseColour::red};
    }
    return {"queued", PhaseColour::secondary};
}

std::vector<PublishedGalleryEntry> recentWebGalleries(const std::vector<PublishedGalleryEntry>& entries) {
    std::vector<PublishedGalleryEntry> recent;
    for (const auto& entry : entries) {
        if (entry.kind != PublishedGalleryKind::publicWeb) continue;
        recent.push_back(entry);
        // Counts the entries kept, not those looked at, so skipped kinds don't use up the six.
        if (recent.size() == 6) break;
    }
    return recent;
}

std::string gallerySubtitle(std::int64_t photoCount, Date createdAt) {
    const std::string count = photoCount == 1 ? "1 photo" : std::to_string(photoCount) + " photos";
    const std::time_t seconds = std::chrono::system_clock::to_time_t(createdAt);
    std::tm local{};
    // Stays empty if the local time can't be worked out; the subtitle then ends after the dot.
    char time[16] = "";
    if (::localtime_r(&seconds, &local)) std::strftime(time, sizeof time, "%H:%M", &local);
    return count + " · " + time;
}

std::optional<std::filesystem::path> galleryCover(
    const std::optional<std::vector<std::string>>& sourcePaths,
    const std::function<bool(const std::filesystem::path&)>& exists) {
    if (!sourcePaths) return std::nullopt;
    // The limit is on paths tried: a ninth path is not tested even if the first eight are missing.
    const std::size_t n = std::min<std::size_t>(sourcePaths->size(), 8);
    for (std::size_t i = 0; i < n; ++i) {
        if (exists((*sourcePaths)[i])) return std::filesystem::path((*sourcePaths)[i]);
    }
    return std::nullopt;
}

}  // namespace vt
