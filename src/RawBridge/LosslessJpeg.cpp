// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/LosslessJpeg.h"

namespace vt {

namespace {

constexpr int kMaxMarkers = 1024;

// The lookup table of one DHT table (counts of codes of each length 1..16, then the
// symbols), built as the library builds it: codes in canonical order, each entry
// repeated over the code's unused low bits. Nothing when the table lies outside the
// segment or defines no code.
std::optional<LosslessJpegHeader::Table> readTable(const uint8_t* segment, size_t length, size_t& at) {
    if (length - at < 16) return std::nullopt;
    const uint8_t* counts = segment + at;  // counts[i]: codes of length i + 1
    int maxLength = 16;
    while (maxLength > 0 && counts[maxLength - 1] == 0) --maxLength;
    if (maxLength == 0) return std::nullopt;
    size_t symbols = 0;
    for (int i = 0; i < 16; ++i) symbols += counts[i];
    if (length - at - 16 < symbols) return std::nullopt;
    const uint8_t* symbol = counts + 16;

    LosslessJpegHeader::Table table;
    table.maxLength = maxLength;
    table.entries.assign(size_t(1) << maxLength, 0);
    size_t next = 0;
    const size_t limit = table.entries.size();
    for (int codeLength = 1; codeLength <= maxLength; ++codeLength) {
        for (int i = 0; i < counts[codeLength - 1]; ++i, ++symbol) {
            const size_t repeat = size_t(1) << (maxLength - codeLength);
            for (size_t j = 0; j < repeat && next < limit; ++j) {
                table.entries[next++] = uint16_t(codeLength << 8 | *symbol);
            }
        }
    }
    at += 16 + symbols;
    return table;
}

}  // namespace

std::optional<LosslessJpegHeader> readLosslessJpegHeader(const uint8_t* data, size_t size, size_t offset) {
    if (data == nullptr || offset > size || size - offset < 2 || data[offset] != 0xFF || data[offset + 1] != 0xD8) {
        return std::nullopt;
    }
    LosslessJpegHeader header;
    // DHT destinations 0..3 (DC class); AC-class tables are never used by this process.
    std::array<int, 4> tableAt{-1, -1, -1, -1};
    bool haveFrame = false;
    size_t pos = offset + 2;
    for (int markers = 0;; ++markers) {
        if (markers > kMaxMarkers || size - pos < 4) return std::nullopt;
        const int tag = data[pos] << 8 | data[pos + 1];
        const size_t segmentLength = size_t(data[pos + 2] << 8 | data[pos + 3]);
        if (tag <= 0xFF00 || segmentLength < 2 || size - pos - 4 < segmentLength - 2) return std::nullopt;
        const uint8_t* segment = data + pos + 4;
        const size_t length = segmentLength - 2;
        pos += 2 + segmentLength;

        switch (tag) {
            case 0xFFC3: {  // lossless, Huffman
                if (haveFrame || length < 6) return std::nullopt;
                header.bits = segment[0];
                header.height = segment[1] << 8 | segment[2];
                header.width = segment[3] << 8 | segment[4];
                header.components = segment[5];
                if (header.components < 1 || header.components > 6 || length < 6 + 3 * size_t(header.components)) {
                    return std::nullopt;
                }
                for (int c = 0; c < header.components; ++c) {
                    if (segment[7 + 3 * c] != 0x11) return std::nullopt;  // subsampled: not a plain interleave
                }
                haveFrame = true;
                break;
            }
            case 0xFFC4: {  // Huffman tables
                size_t at = 0;
                while (at < length) {
                    const uint8_t destination = segment[at++];
                    if (destination > 3) return std::nullopt;
                    std::optional<LosslessJpegHeader::Table> table = readTable(segment, length, at);
                    if (!table) return std::nullopt;
                    tableAt[destination] = int(header.tables.size());
                    header.tables.push_back(std::move(*table));
                }
                break;
            }
            case 0xFFDA: {  // start of scan
                if (!haveFrame || length < 1) return std::nullopt;
                const size_t count = segment[0];
                if (count != size_t(header.components) || length < 4 + 2 * count) return std::nullopt;
                header.predictor = segment[1 + 2 * count];
                if ((segment[3 + 2 * count] & 15) != 0) return std::nullopt;  // point transform
                if (header.bits < 1 || header.bits > 16 || header.height < 1 || header.width < 1) {
                    return std::nullopt;
                }
                // Component c decodes with table c, else the nearest defined one below it.
                if (tableAt[0] < 0) return std::nullopt;
                int current = tableAt[0];
                for (int c = 0; c < 6; ++c) {
                    if (c < 4 && tableAt[size_t(c)] >= 0) current = tableAt[size_t(c)];
                    header.tableOf[size_t(c)] = current;
                }
                header.scanOffset = pos;
                return header;
            }
            case 0xFFC0: case 0xFFC1: case 0xFFC2: case 0xFFC5: case 0xFFC6: case 0xFFC7:
            case 0xFFC9: case 0xFFCA: case 0xFFCB: case 0xFFCD: case 0xFFCE: case 0xFFCF:
            case 0xFFDD:  // restart intervals
                return std::nullopt;
            default:
                break;  // tables and application data this process does not use
        }
    }
}

}  // namespace vt
