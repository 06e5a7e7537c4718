// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/Resolution.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// The long edge of the largest preview the uploader stages (the 2048 tier). No proxy goes
// up, so this is the most another computer receives of a photo.
inline constexpr int largestUploadedPreviewEdge = pixelSize(Resolution::large);

// One file of a photo's staging folder. Thumbnail tiers other than 512 carry their long
// edge; the 512 tier is the record's main thumbnail.
struct StagedPart {
    enum class Kind { thumbTier, thumb, proxy, xmp };
    Kind kind = Kind::thumb;
    int longEdge = 0;  // thumbTier only: 256, 1024 or 2048

    static StagedPart thumbTier(int edge) { return {Kind::thumbTier, edge}; }
    static StagedPart thumb() { return {Kind::thumb, 0}; }
    static StagedPart proxy() { return {Kind::proxy, 0}; }
    static StagedPart xmp() { return {Kind::xmp, 0}; }
    // The part a cached level is staged as.
    static StagedPart forLevel(Resolution level) {
        return level == Resolution::small ? thumb() : thumbTier(pixelSize(level));
    }

    // "thumb-256.heic", "thumb.heic", "thumb-1024.heic", "thumb-2048.heic", "proxy.heic", "xmp.xmp".
    std::string fileName() const {
        switch (kind) {
            case Kind::thumbTier: return "thumb-" + std::to_string(longEdge) + ".heic";
            case Kind::thumb: return "thumb.heic";
            case Kind::proxy: return "proxy.heic";
            case Kind::xmp: return "xmp.xmp";
        }
        return {};
    }

    auto operator<=>(const StagedPart&) const = default;
};

// The bit of thumbTiersUploaded that a cached level stands for (256: 1, 512: 2, 1024: 4, 2048: 8).
constexpr std::int64_t tierBit(Resolution level) {
    switch (level) {
        case Resolution::tiny: return 1;
        case Resolution::small: return 2;
        case Resolution::medium: return 4;
        case Resolution::large: return 8;
    }
    return 0;
}

}  // namespace vt
