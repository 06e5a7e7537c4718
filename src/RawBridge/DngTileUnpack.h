// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt {

// The raw IFD of a DNG with one sample per pixel as the decoder library reads it, and the
// buffer its loader would fill. Samples go through `curve` (the linearisation table,
// 65536 entries) as the library's loaders put them.
struct DngSampleLayout {
    const uint8_t* file = nullptr;
    size_t fileSize = 0;
    uint64_t dataOffset = 0;  // tiled: the tile offsets (32 bits each); else the first row
    bool bigEndian = false;
    uint32_t rawWidth = 0;
    uint32_t rawHeight = 0;
    uint32_t tileWidth = 0;   // tiled only
    uint32_t tileLength = 0;  // tiled only
    const uint16_t* curve = nullptr;
    uint16_t* rawImage = nullptr;  // rawWidth x rawHeight
    // DNG 1.1 and later: a lossless JPEG difference category of 16 carries no extra bits.
    bool sixteenBitCodeIsFixed = true;
};

// True when the image data cannot all be in the file: a tile, or the first row of an untiled
// image, starts at or past its end. The library's loaders stop quietly at such a tile and
// leave its samples black, so a cut file would decode as a black picture.
bool dngSamplesStartPastEnd(const DngSampleLayout& layout);

// Tiles of lossless JPEG (compression 7) decoded on all cores. False when the file has
// anything the library's loader would read differently; then samples may have been
// written and the library's loader must run over them.
bool unpackTiledLosslessDng(const DngSampleLayout& layout);

// Uncompressed 16-bit rows stored one after another from dataOffset, on all cores.
// False (nothing written) when they do not all lie inside the file.
bool unpackUncompressed16BitDng(const DngSampleLayout& layout);

}  // namespace vt
