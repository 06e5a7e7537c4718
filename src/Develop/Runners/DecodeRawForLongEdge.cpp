// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Runners/RawDevelopInput.h"

#include <algorithm>

namespace vt {

RawBridgeImage* pbDecodeRawForLongEdge(const std::string& path, int longEdge, bool binBelowHalf) {
    RawBridgeImage* half =
        binBelowHalf ? rawbridge_decode_for_long_edge(path.c_str(), longEdge) : rawbridge_decode(path.c_str(), 1);
    // Requests up to 1200 pixels are always served by the half-size decode.
    if (longEdge <= 1200) return half;
    if (half && std::max(half->width, half->height) >= longEdge) return half;
    RawBridgeImage* full = rawbridge_decode(path.c_str(), 0);
    if (half && full) {
        rawbridge_free_image(half);
        return full;
    }
    return full ? full : half;
}

}  // namespace vt
