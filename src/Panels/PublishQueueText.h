// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/PublishActivitySource.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

enum class PhaseColour { secondary, orange, green, red };

struct PhaseLabel {
    std::string text;
    PhaseColour colour = PhaseColour::secondary;

    bool operator==(const PhaseLabel&) const = default;
};

// "queued", "exporting…", "42%", "✓", or the failure's message ("failed" when it has none).
// A progress outside 0…1 or not a number is clamped (NaN reads 0%).
PhaseLabel phaseLabel(const PublishPhase& phase);
// The public web galleries among the entries, in their order, at most six.
std::vector<PublishedGalleryEntry> recentWebGalleries(const std::vector<PublishedGalleryEntry>& entries);
// "1 photo · 14:05" or "12 photos · 14:05", the time in the local time zone.
std::string gallerySubtitle(std::int64_t photoCount, Date createdAt);
// The first existing file among the first eight source paths.
std::optional<std::filesystem::path> galleryCover(
    const std::optional<std::vector<std::string>>& sourcePaths,
    const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace vt
