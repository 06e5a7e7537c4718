// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Runners/RawDevelopInput.h"

namespace vt {

RawBridgeImage* pbDecodeRawForLongEdge(const std::string& path, int longEdge, bool binBelowHalf) {
    // One read of the file decides between the half and the full size.
    return rawbridge_decode_for_long_edge(path.c_str(), longEdge, binBelowHalf ? 1 : 0);
}

}  // namespace vt
