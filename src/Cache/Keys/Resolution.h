// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vt {

// A cached thumbnail level; the raw value is its long side in pixels.
enum class Resolution : int { tiny = 256, small = 512, medium = 1024, large = 2048 };

inline constexpr std::array<Resolution, 4> allResolutions = {Resolution::tiny, Resolution::small,
                                                             Resolution::medium, Resolution::large};

constexpr int pixelSize(Resolution resolution) { return static_cast<int>(resolution); }

// Exactly the four level sizes; any other number gives nothing.
constexpr std::optional<Resolution> resolutionFromRawValue(std::int64_t rawValue) {
    for (Resolution r : allResolutions)
        if (pixelSize(r) == rawValue) return r;
    return std::nullopt;
}

}  // namespace vt
