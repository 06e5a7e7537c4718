// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vt {

// A lossless JPEG (process 14, SOF3, Huffman) as camera RAW files embed it. The decode
// gives the samples exactly as the RAW decoder library's own lossless JPEG reader does,
// and accepts only streams on which the two cannot differ: anything else (other frame
// types, restart intervals, point transforms, subsampled components, undefined codes,
// values out of range, data that runs out) makes it refuse, so that the caller can hand
// the stream back to the library.
struct LosslessJpegHeader {
    int bits = 0;        // sample precision
    int height = 0;      // lines
    int width = 0;       // samples per line per component
    int components = 0;  // interleaved in each line
    int predictor = 0;   // 1..7 (0 and others: prediction 0 after the first line and column)
    // Lookup tables by component: entry [code of `maxLength` bits] = length << 8 | symbol,
    // 0 for codes no symbol has.
    struct Table {
        int maxLength = 0;
        std::vector<uint16_t> entries;
    };
    std::vector<Table> tables;     // the distinct tables
    std::array<int, 6> tableOf{};  // index into tables for each component
    size_t scanOffset = 0;         // first byte of entropy-coded data
};

// Reads the markers of the stream that starts at `offset` up to its start of scan;
// nothing for anything this reader does not accept.
std::optional<LosslessJpegHeader> readLosslessJpegHeader(const uint8_t* data, size_t size, size_t offset);

// Decodes the scan line by line: `line(index, samples)` receives width * components
// samples, the components interleaved. `sixteenBitCodeIsFixed` is true when a difference
// category of 16 stands for -32768 with no extra bits. False on any fault in the data.
template <typename LineSink>
bool decodeLosslessJpeg(const uint8_t* data, size_t size, const LosslessJpegHeader& header,
                        bool sixteenBitCodeIsFixed, std::vector<uint16_t>& scratch, LineSink&& line);

// --- implementation ---------------------------------------------------------------

namespace ljpeg_detail {

// The entropy-coded bytes: 0xFF 0x00 is a data byte 0xFF, any other 0xFF pair (a marker)
// or the end of the data ends them; bits past the end read as 0 but may not be used.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size, size_t offset) : data_(data), size_(size), pos_(offset) {}

    // At least 32 bits in the buffer unless the data has ended.
    void refill() {
        if (available_ < 32) fill();
    }
    // The next n bits (1 <= n <= 32) after a refill, zero-padded past the end.
    uint32_t peek(int n) const { return uint32_t(buffer_ >> (64 - n)); }
    // False when fewer than n bits remain.
    bool skip(int n) {
        if (n > available_) return false;
        buffer_ <<= n;
        available_ -= n;
        return true;
    }

private:
    void fill() {
        while (!ended_ && available_ <= 56) {
            if (pos_ >= size_) {
                ended_ = true;
                break;
            }
            const uint8_t c = data_[pos_++];
            if (c == 0xFF) {
                if (pos_ >= size_ || data_[pos_] != 0) {
                    ended_ = true;
                    break;
                }
                ++pos_;
            }
            buffer_ |= uint64_t(c) << (56 - available_);
            available_ += 8;
        }
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_;
    uint64_t buffer_ = 0;  // left-aligned
    int available_ = 0;
    bool ended_ = false;
};

// One difference; false on an undefined code or data that ran out.
inline bool readDifference(BitReader& bits, const LosslessJpegHeader::Table& table, bool sixteenBitCodeIsFixed,
                           int& diff) {
    bits.refill();
    const uint16_t entry = table.entries[bits.peek(table.maxLength)];
    if (entry == 0 || !bits.skip(entry >> 8)) return false;
    const int length = entry & 0xFF;
    if (length == 0) {
        diff = 0;
    } else if (length == 16 && sixteenBitCodeIsFixed) {
        diff = -32768;
    } else if (length <= 16) {
        diff = int(bits.peek(length));
        if (!bits.skip(length)) return false;
        if ((diff & (1 << (length - 1))) == 0) diff -= (1 << length) - 1;
    } else {
        return false;
    }
    return true;
}

inline int predict(int predictor, int a, int b, int d) {
    switch (predictor) {
        case 1: return a;
        case 2: return b;
        case 3: return d;
        case 4: return a + b - d;
        case 5: return a + ((b - d) >> 1);
        case 6: return b + ((a - d) >> 1);
        case 7: return (a + b) >> 1;
        default: return 0;
    }
}

// The scan with the predictor fixed at compile time (0: any other value).
template <int Predictor, typename LineSink>
bool decodeScan(const uint8_t* data, size_t size, const LosslessJpegHeader& header, bool sixteenBitCodeIsFixed,
                std::vector<uint16_t>& scratch, LineSink&& line) {
    const int components = header.components;
    const size_t lineLength = size_t(header.width) * size_t(components);
    scratch.assign(lineLength * 2, 0);
    BitReader bits(data, size, header.scanOffset);
    std::array<int, 6> firstColumn{};
    firstColumn.fill(1 << (header.bits - 1));
    const LosslessJpegHeader::Table* tables[6] = {};
    for (int c = 0; c < components; ++c) tables[c] = &header.tables[size_t(header.tableOf[size_t(c)])];
    const int bitsPerSample = header.bits;

    for (int y = 0; y < header.height; ++y) {
        uint16_t* current = scratch.data() + lineLength * size_t(y & 1);
        const uint16_t* above = scratch.data() + lineLength * size_t((y + 1) & 1);
        int diff = 0;
        // First column: from the first column of the line above (or the initial value).
        for (int c = 0; c < components; ++c) {
            if (!readDifference(bits, *tables[c], sixteenBitCodeIsFixed, diff)) return false;
            const int prediction = firstColumn[size_t(c)];
            firstColumn[size_t(c)] += diff;
            const uint16_t value = uint16_t(prediction + diff);
            if (value >> bitsPerSample) return false;
            current[c] = value;
        }
        int c = components - 1;
        for (size_t i = size_t(components); i < lineLength; ++i) {
            if (++c == components) c = 0;
            if (!readDifference(bits, *tables[c], sixteenBitCodeIsFixed, diff)) return false;
            const int left = current[i - size_t(components)];
            int prediction = left;
            if (y > 0) {
                prediction = Predictor == 0 ? predict(header.predictor, left, above[i], above[i - size_t(components)])
                                            : predict(Predictor, left, above[i], above[i - size_t(components)]);
            }
            const uint16_t value = uint16_t(prediction + diff);
            if (value >> bitsPerSample) return false;
            current[i] = value;
        }
        line(y, static_cast<const uint16_t*>(current));
    }
    return true;
}

}  // namespace ljpeg_detail

template <typename LineSink>
bool decodeLosslessJpeg(const uint8_t* data, size_t size, const LosslessJpegHeader& header,
                        bool sixteenBitCodeIsFixed, std::vector<uint16_t>& scratch, LineSink&& line) {
    using namespace ljpeg_detail;
    switch (header.predictor) {
        case 1: return decodeScan<1>(data, size, header, sixteenBitCodeIsFixed, scratch, line);
        case 6: return decodeScan<6>(data, size, header, sixteenBitCodeIsFixed, scratch, line);
        default: return decodeScan<0>(data, size, header, sixteenBitCodeIsFixed, scratch, line);
    }
}

}  // namespace vt
