// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/JpegSpan.h"

namespace vt {

namespace {

// Measures an embedded JPEG by hopping from marker to marker by segment length, then stepping
// through scan data until a marker ends it. A lossless frame or a broken structure gives an
// invalid result, and reaching the end-of-image marker counts as valid only if a lossy frame
// header came before it.
bool isFrameHeader(uint8_t code) {
    switch (code) {
    case 0xC0: case 0xC1: case 0xC2: case 0xC5: case 0xC6:
    case 0xC9: case 0xCA: case 0xCD: case 0xCE:
        return true;
    default:
        return false;
    }
}

// Lossless frames are how many RAW formats store their sensor data: never a preview.
bool isLosslessFrame(uint8_t code) {
    return code == 0xC3 || code == 0xC7 || code == 0xCB || code == 0xCF;
}

bool isRestartMarker(uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

}  // namespace

JpegSpanResult jpeg_span(const uint8_t* data, uint64_t size, uint64_t start, uint64_t windowLength) {
    const JpegSpanResult invalid{};
    // Comparing start with size first keeps the unsigned subtraction from wrapping.
    if (start > size || size - start < 4) {
        return invalid;
    }
    if (data[start] != 0xFF || data[start + 1] != 0xD8 || data[start + 2] != 0xFF) {
        return invalid;
    }
    // Compares against the bytes left so that start + windowLength cannot overflow: size 100,
    // start 90 and window 20 give end 100.
    const uint64_t end = windowLength > size - start ? size : start + windowLength;
    if (start + 3 >= end) {
        return invalid;
    }

    bool sofSeen = false;
    uint64_t p = start + 2;
    for (;;) {
        if (p + 1 >= end || data[p] != 0xFF) {
            return invalid;
        }
        uint64_t q = p + 1;
        // A marker may be preceded by extra 0xFF fill bytes; q stops on the code itself.
        while (data[q] == 0xFF) {
            if (++q >= end) {
                return invalid;
            }
        }
        const uint8_t code = data[q];
        if (isLosslessFrame(code)) {
            return invalid;
        }
        if (code == 0xD9) {
            return {sofSeen, q + 1 - start};
        }
        // These markers stand alone, so the bytes after them must not be read as a segment length.
        if (code == 0x01 || isRestartMarker(code)) {
            p = q + 1;
            if (p + 1 >= end) {
                return invalid;
            }
            continue;
        }
        if (q + 2 >= end) {
            return invalid;
        }
        const uint64_t length = (uint64_t(data[q + 1]) << 8) | data[q + 2];
        if (length < 2) {
            return invalid;
        }
        if (isFrameHeader(code)) {
            sofSeen = true;
        }
        // The length counts its own two bytes but not the marker: with the code at 3 and length
        // 16, the next marker is at 20.
        p = q + 1 + length;
        if (p + 1 >= end) {
            return invalid;
        }
        if (code != 0xDA) {
            continue;
        }
        // Entropy-coded data: stuffed bytes and restart markers belong to the scan; any
        // other marker ends it and goes back to the marker loop.
        for (;;) {
            // p + 1 < end holds on each pass, so looking one byte ahead stays inside the window.
            if (data[p] != 0xFF) {
                p += 1;
            } else {
                const uint8_t next = data[p + 1];
                if (next == 0x00 || next == 0xFF || isRestartMarker(next)) {
                    p += 2;
                } else if (next == 0xD9) {
                    return {sofSeen, p + 2 - start};
                } else {
                    break;
                }
            }
            if (p + 1 >= end) {
                return invalid;
            }
        }
    }
}

}  // namespace vt
