// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/DngTileUnpack.h"

#include "Platform/Dispatch/BandThreadPool.h"
#include "RawBridge/LosslessJpeg.h"
#include "RawBridge/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>
#include <vector>

namespace vt {

namespace {

// Runs job(i) for every i in [0, count) on the shared band threads, each taking the next
// index as it finishes (tiles differ in cost). False when one job fails; the rest are
// then skipped.
template <typename Job>
bool forEachIndex(size_t count, const Job& job) {
    // parallelFor counts with int, so a larger count is refused here, before the cast below could
    // wrap it.
    if (count > size_t(INT_MAX)) return false;
    std::atomic<bool> failed{false};
    platform::BandThreadPool::shared().parallelFor(int(count), 0, [&](int i) {
        // A failure doesn't stop the loop: the remaining indices are still handed out and return
        // at once here. Relaxed order is enough because the flag only saves work and no data is
        // passed through it.
        if (failed.load(std::memory_order_relaxed)) return;
        try {
            if (!job(size_t(i))) failed = true;
        } catch (...) {
            // A throw, such as a failed allocation of a tile's scratch buffer, counts as a failed
            // job, so no exception leaves the lambda on a pool thread.
            failed = true;
        }
    });
    return !failed;
}

// Puts four bytes together by hand, so p needs no alignment and the host's byte order doesn't
// matter. The caller must have checked that all four lie inside the file.
uint32_t read32(const uint8_t* p, bool bigEndian) {
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The tiles are numbered row by row: tile i sits in column i % across and row i / across, which is
// how unpackTiledLosslessDng places it.
struct TileGrid {
    uint32_t across = 0;
    uint32_t down = 0;
    // One factor is widened first so that the product isn't computed in 32 bits.
    size_t count() const { return size_t(across) * down; }
};

// The header of tile i, when it is one whose samples all land inside the tile.
std::optional<LosslessJpegHeader> tileHeader(const DngSampleLayout& layout, size_t i) {
    // dataOffset points at a table of 32-bit tile offsets, so the entry for tile 3 starts 12 bytes
    // into it.
    const uint64_t entry = layout.dataOffset + 4 * uint64_t(i);
    // Subtracting from fileSize, after the first test has ruled out a negative result, avoids an
    // entry + 4 that could wrap.
    if (entry > layout.fileSize || layout.fileSize - entry < 4) return std::nullopt;
    const uint32_t offset = read32(layout.file + entry, layout.bigEndian);
    std::optional<LosslessJpegHeader> header = readLosslessJpegHeader(layout.file, layout.fileSize, offset);
    if (!header) return std::nullopt;
    const uint64_t lineSamples = uint64_t(header->width) * uint64_t(header->components);
    // A line exactly a components-th of the sensor's width is read another way.
    if (header->components > 1 && lineSamples * uint64_t(header->components) == layout.rawWidth) return std::nullopt;
    // The number of samples after which the stream moves to the next row of the tile. A tile wider
    // than the sensor wraps at the sensor's width, so the decode loop must use the same value.
    const uint64_t wrap = std::min(layout.tileWidth, layout.rawWidth);
    // Rounds the sample count up to whole rows. With wrap 256, a header of width 256, 2 components
    // and height 128 holds 512 * 128 = 65536 samples, which is 256 rows: it fits a tile length of
    // 256, while height 129 would need 258 and be refused. This bound keeps a tile's writes out of
    // the tile below.
    const uint64_t rows = (lineSamples * uint64_t(header->height) + wrap - 1) / wrap;
    if (rows > layout.tileLength) return std::nullopt;
    return header;
}

}  // namespace

bool dngSamplesStartPastEnd(const DngSampleLayout& layout) {
    if (layout.dataOffset >= layout.fileSize) return true;
    // Without usable tile sizes the image is taken as untiled, where the start of the data, tested
    // above, is all there is to check.
    if (layout.tileWidth == 0 || layout.tileLength == 0 || layout.tileLength >= uint32_t(INT_MAX)) return false;
    // Rounds up so that a partial tile at the edge counts: 1000 pixels with 256-wide tiles give
    // (1000 + 255) / 256 = 4.
    const uint64_t across = (uint64_t(layout.rawWidth) + layout.tileWidth - 1) / layout.tileWidth;
    const uint64_t down = (uint64_t(layout.rawHeight) + layout.tileLength - 1) / layout.tileLength;
    const uint64_t tiles = across * down;
    // Must come before the loop: it proves that every table entry read there lies inside the file.
    // Dividing the remaining bytes by 4 avoids multiplying a possibly huge tile count.
    if (tiles > (layout.fileSize - layout.dataOffset) / 4) return true;  // the offsets themselves are cut
    for (uint64_t i = 0; i < tiles; ++i) {
        if (read32(layout.file + layout.dataOffset + 4 * i, layout.bigEndian) >= layout.fileSize) return true;
    }
    return false;
}

// Works in two passes over the tiles, first checking every header and then decoding. Each tile
// writes only its own rectangle of rawImage, so the threads need no lock. A stream that fails in
// the second pass still gives false after other tiles have been written.
bool unpackTiledLosslessDng(const DngSampleLayout& layout) {
    if (layout.file == nullptr || layout.curve == nullptr || layout.rawImage == nullptr || layout.rawWidth == 0 ||
        layout.rawHeight == 0 || layout.tileWidth == 0 || layout.tileLength == 0) {
        return false;
    }
    TileGrid grid;
    grid.across = uint32_t((uint64_t(layout.rawWidth) + layout.tileWidth - 1) / layout.tileWidth);
    grid.down = uint32_t((uint64_t(layout.rawHeight) + layout.tileLength - 1) / layout.tileLength);
    const size_t tiles = grid.count();

    // Every header first: where the library's loader would stop at a tile, nothing may
    // have been written past it.
    if (!forEachIndex(tiles, [&](size_t i) { return tileHeader(layout, i).has_value(); })) return false;

    return forEachIndex(tiles, [&](size_t i) {
        // The header is parsed again instead of being kept from the first pass, which saves a
        // shared array of results.
        const std::optional<LosslessJpegHeader> header = tileHeader(layout, i);
        if (!header) return false;
        const uint64_t top = uint64_t(i / grid.across) * layout.tileLength;
        const uint64_t left = uint64_t(i % grid.across) * layout.tileWidth;
        const uint32_t wrap = std::min(layout.tileWidth, layout.rawWidth);
        const size_t lineSamples = size_t(header->width) * size_t(header->components);
        // The position inside the tile lasts across the decoder's callbacks, because a line of the
        // stream may end in the middle of a tile row.
        uint64_t row = 0;
        uint32_t col = 0;
        std::vector<uint16_t> scratch;
        return decodeLosslessJpeg(layout.file, layout.fileSize, *header, layout.sixteenBitCodeIsFixed, scratch,
                                  [&](int, const uint16_t* samples) {
                                      if (col == 0 && lineSamples == wrap) {
                                          // One line of the stream is one row of the tile.
                                          const uint64_t y = top + row++;
                                          // Edge tiles reach past the sensor. Their extra rows are
                                          // still decoded and counted in row, but not stored.
                                          if (y >= layout.rawHeight || left >= layout.rawWidth) return;
                                          // Cuts the row at the right edge: with rawWidth 1000,
                                          // left 768 and wrap 256, only 232 samples are copied.
                                          const size_t n = size_t(std::min<uint64_t>(wrap, layout.rawWidth - left));
                                          uint16_t* out = layout.rawImage + y * layout.rawWidth + left;
                                          for (size_t s = 0; s < n; ++s) out[s] = layout.curve[samples[s]];
                                          return;
                                      }
                                      // Line and row lengths differ here, so each sample is placed
                                      // singly. With wrap 256, a line of 512 samples fills two
                                      // rows, and one of 384 fills a row and leaves col at 128 for
                                      // the next line.
                                      for (size_t s = 0; s < lineSamples; ++s) {
                                          const uint64_t y = top + row;
                                          const uint64_t x = left + col;
                                          if (y < layout.rawHeight && x < layout.rawWidth) {
                                              layout.rawImage[y * layout.rawWidth + x] = layout.curve[samples[s]];
                                          }
                                          if (++col >= wrap) {
                                              col = 0;
                                              ++row;
                                          }
                                      }
                                  });
    });
}

bool unpackUncompressed16BitDng(const DngSampleLayout& layout) {
    if (layout.file == nullptr || layout.curve == nullptr || layout.rawImage == nullptr || layout.rawWidth == 0 ||
        layout.rawHeight == 0) {
        return false;
    }
    const uint64_t bytes = uint64_t(layout.rawWidth) * layout.rawHeight * 2;
    if (layout.dataOffset > layout.fileSize || layout.fileSize - layout.dataOffset < bytes) return false;
    const uint8_t* start = layout.file + layout.dataOffset;
    const size_t width = layout.rawWidth;
    // Index of the high byte within each pair; 1 - high is then the low one. Little-endian bytes
    // 34 12 give in[1] << 8 | in[0] = 0x1234.
    const int high = layout.bigEndian ? 0 : 1;
    // Each band covers rows begin to end - 1 and writes only those, so the bands share nothing but
    // the read-only input and curve.
    parallelRows(int(layout.rawHeight), [&](int begin, int end) {
        for (size_t y = size_t(begin); y < size_t(end); ++y) {
            const uint8_t* in = start + y * width * 2;
            uint16_t* out = layout.rawImage + y * width;
            for (size_t x = 0; x < width; ++x) {
                out[x] = layout.curve[uint16_t(in[2 * x + high] << 8 | in[2 * x + 1 - high])];
            }
        }
    });
    return true;
}

}  // namespace vt
