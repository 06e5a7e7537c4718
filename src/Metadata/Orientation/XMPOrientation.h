// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace vt {

// How a photo is shown relative to its stored pixels: first mirrored left to right (when
// `mirrored`), then turned clockwise by `quarterTurnsCW` quarter turns (0 to 3).
struct XMPOrientation {
    bool mirrored = false;
    std::int64_t quarterTurnsCW = 0;

    // EXIF codes indexed by mirrored × 4 + quarterTurnsCW.
    static constexpr std::array<int, 8> kEXIFCodes = {1, 6, 3, 8, 2, 7, 4, 5};

    static constexpr XMPOrientation identity() { return {}; }

    // Any code outside 1 to 8 gives the identity.
    static constexpr XMPOrientation fromEXIF(std::int64_t code) {
        for (std::size_t i = 0; i < kEXIFCodes.size(); ++i) {
            if (kEXIFCodes[i] == code) return {i >= 4, std::int64_t(i % 4)};
        }
        return identity();
    }

    constexpr int exifValue() const {
        const std::int64_t turns = ((quarterTurnsCW % 4) + 4) % 4;
        return kEXIFCodes[std::size_t((mirrored ? 4 : 0) + turns)];
    }

    constexpr bool isIdentity() const { return !mirrored && quarterTurnsCW == 0; }
    constexpr bool swapsDimensions() const { return quarterTurnsCW % 2 != 0; }

    bool operator==(const XMPOrientation&) const = default;
};

}  // namespace vt
