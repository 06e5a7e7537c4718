// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Orientation/XMPOrientation.h"

#include <cstdint>
#include <utility>

namespace vt {

// Orientations compose as transforms of the displayed picture: "b, then c" is the picture
// oriented by b and then changed by c. Mirroring reverses the sense of turns that happen
// before it, which is why the formulas below look at the later transform's mirror flag.

inline constexpr XMPOrientation xmpOrientationClockwise{false, 1};
inline constexpr XMPOrientation xmpOrientationCounterClockwise{false, 3};

constexpr std::int64_t quarterTurnsModulo4(std::int64_t turns) { return ((turns % 4) + 4) % 4; }

// The EXIF code as the platform's unsigned orientation value.
constexpr std::uint32_t exifValueUInt32(const XMPOrientation& o) { return static_cast<std::uint32_t>(o.exifValue()); }

// (height, width) when the orientation swaps the axes.
constexpr std::pair<double, double> orientedSize(const XMPOrientation& o, double width, double height) {
    return o.swapsDimensions() ? std::pair{height, width} : std::pair{width, height};
}

// The displayed picture turned clockwise by n quarter turns (negative: counter-clockwise).
// A turn after a mirror is still a turn of the displayed picture, so mirrored or not the
// turns add up.
constexpr XMPOrientation rotated(const XMPOrientation& o, std::int64_t n) {
    return {o.mirrored, quarterTurnsModulo4(o.quarterTurnsCW + n)};
}

// Base b, then change c.
constexpr XMPOrientation combined(const XMPOrientation& b, const XMPOrientation& c) {
    return {b.mirrored != c.mirrored,
            quarterTurnsModulo4(c.mirrored ? c.quarterTurnsCW - b.quarterTurnsCW : c.quarterTurnsCW + b.quarterTurnsCW)};
}

// Undoes the orientation; every mirrored orientation is its own inverse.
constexpr XMPOrientation inverted(const XMPOrientation& o) {
    if (o.mirrored) return {true, quarterTurnsModulo4(o.quarterTurnsCW)};
    return {false, quarterTurnsModulo4(4 - quarterTurnsModulo4(o.quarterTurnsCW))};
}

// The change c with combined(b, c) == t: what a renderer that already applied b still has to
// apply to show t.
constexpr XMPOrientation relative(const XMPOrientation& b, const XMPOrientation& t) {
    return {b.mirrored != t.mirrored,
            quarterTurnsModulo4(b.mirrored != t.mirrored ? t.quarterTurnsCW + b.quarterTurnsCW
                                                         : t.quarterTurnsCW - b.quarterTurnsCW)};
}

// A 2-D affine transform mapping (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;
};

// Maps a point of the stored picture (top-left origin, width × height) to its place in the
// displayed one: the mirror first, then the turn.
AffineTransform orientationTransform(const XMPOrientation& o, double width, double height);

}  // namespace vt
