// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace vt {

// The axes along which a palette may be resized. The empty set means a fixed size (no grip).
struct PBPaletteResize {
    std::int64_t rawValue = 0;

    static const PBPaletteResize horizontal;  // the width follows the mouse; the left edge stays
    static const PBPaletteResize vertical;    // the height follows the mouse; the top edge stays
    static const PBPaletteResize both;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(PBPaletteResize other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool operator==(const PBPaletteResize&) const = default;
};

inline constexpr PBPaletteResize PBPaletteResize::horizontal{1};
inline constexpr PBPaletteResize PBPaletteResize::vertical{2};
inline constexpr PBPaletteResize PBPaletteResize::both{3};

}  // namespace vt
