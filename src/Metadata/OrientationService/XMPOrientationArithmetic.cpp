// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/OrientationService/XMPOrientationArithmetic.h"

namespace vt {
namespace {

// first, then second
AffineTransform concatenate(const AffineTransform& first, const AffineTransform& second) {
    // Substitutes the first transform's output into the second. The first offset therefore passes
    // through the second's matrix before the second offset is added.
    return {second.a * first.a + second.c * first.b,
            second.b * first.a + second.d * first.b,
            second.a * first.c + second.c * first.d,
            second.b * first.c + second.d * first.d,
            second.a * first.tx + second.c * first.ty + second.tx,
            second.b * first.tx + second.d * first.ty + second.ty};
}

}  // namespace

AffineTransform orientationTransform(const XMPOrientation& o, double w, double h) {
    AffineTransform turn;
    // One turn maps (x, y) to (h - y, x), so the stored corner (0, 0) lands at (h, 0), the top
    // right.
    switch (quarterTurnsModulo4(o.quarterTurnsCW)) {
        case 1: turn = {0, 1, -1, 0, h, 0}; break;
        case 2: turn = {-1, 0, 0, -1, w, h}; break;
        case 3: turn = {0, -1, 1, 0, 0, w}; break;
        default: break;
    }
    if (!o.mirrored) return turn;
    // The mirror maps x to w - x, using the stored width because it runs before the turn.
    return concatenate({-1, 0, 0, 1, w, 0}, turn);
}

}  // namespace vt
