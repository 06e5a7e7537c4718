// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt {

struct JpegSpanResult {
    bool valid = false;
    uint64_t length = 0;  // from the start through the end-of-image marker; only when valid
};

// Checks the JPEG that begins at `start` inside [start, min(start + windowLength, size)):
// well-formed markers, a lossy frame header, no lossless frame, and an end-of-image
// marker inside the window. Reads only the marker structure and walks the scan data once.
JpegSpanResult jpeg_span(const uint8_t* data, uint64_t size, uint64_t start, uint64_t windowLength);

}  // namespace vt
