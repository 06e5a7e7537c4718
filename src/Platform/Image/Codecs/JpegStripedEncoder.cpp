// SPDX-License-Identifier: GPL-3.0-or-later
// A large picture's JPEG, made on several threads. The picture is cut into stripes of whole
// cycles of restart markers (eight MCU rows each); libjpeg turns each stripe's rows into
// quantized blocks on a thread of its own, exactly as one pass over the picture would, and
// the blocks are kept. The Huffman tables are made from the symbols of all stripes together,
// as an optimizing single pass makes them from the whole picture; then each stripe codes its
// blocks with them, and the coded stripes are joined at restart markers. A restart marker
// ends every MCU row, so each stripe starts its DC prediction from zero as a decoder of the
// whole file does: the file decodes to the same pixels as one made in a single pass.
#include "Platform/Image/Detail/Encoders.h"
#include "Platform/Image/Detail/JpegCompressor.h"
#include "Platform/Image/Detail/JpegHuffmanTable.h"

#include "Platform/Dispatch/BandThreadPool.h"
#include "Platform/Image/PixelMemory.h"

#include <jpeglib.h>
// The entropy coder's entry points: the blocks are kept between the two passes.
#include <jpegint.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace vt::platform::detail {

namespace {

// RST0…RST7: a stripe of whole cycles starts after RST7 and numbers its own markers as the
// whole file does.
constexpr int kRestartCycle = 8;
constexpr char kLastRestartMarker[] = {'\xFF', '\xD7'};
constexpr char kEndOfImage[] = {'\xFF', '\xD9'};

struct PixelMemoryFree {
    void operator()(void* memory) const noexcept { freePixelMemory(memory); }
};

struct SymbolCounts {
    std::array<JpegSymbolCounts, NUM_HUFF_TBLS> dc{};
    std::array<JpegSymbolCounts, NUM_HUFF_TBLS> ac{};
};

struct HuffmanTables {
    std::array<JpegHuffmanTable, NUM_HUFF_TBLS> dc{};
    std::array<JpegHuffmanTable, NUM_HUFF_TBLS> ac{};
};

struct Stripe {
    JpegCompressor compressor;
    int firstRow = 0;
    int rows = 0;
    JBLOCK* blocks = nullptr;  // every MCU's blocks, in coding order
    std::size_t blockCount = 0;
    std::size_t blocksKept = 0;
    bool tooManyBlocks = false;
    SymbolCounts counts;
    std::string coded;  // the entropy-coded segment
    std::string error;
};

// Stands in for the entropy coder while libjpeg makes the blocks.
boolean keepBlocks(j_compress_ptr cinfo, JBLOCKROW* mcu) {
    Stripe& stripe = *static_cast<Stripe*>(cinfo->client_data);
    const auto count = std::size_t(cinfo->blocks_in_MCU);
    if (stripe.blocksKept + count > stripe.blockCount) {
        stripe.tooManyBlocks = true;
        return TRUE;
    }
    for (std::size_t b = 0; b < count; ++b) std::memcpy(stripe.blocks[stripe.blocksKept + b], mcu[b], sizeof(JBLOCK));
    stripe.blocksKept += count;
    return TRUE;
}

int magnitudeBits(int value) { return std::bit_width(unsigned(std::abs(value))); }

// The symbols a baseline Huffman coder writes for the blocks, a restart before every MCU row.
void countSymbols(const jpeg_compress_struct& cinfo, const JBLOCK* blocks, std::size_t blockCount,
                  SymbolCounts& counts) {
    const int perMcu = cinfo.blocks_in_MCU;
    const std::size_t mcus = blockCount / std::size_t(perMcu);
    std::array<int, MAX_COMPS_IN_SCAN> lastDc{};
    for (std::size_t m = 0; m < mcus; ++m) {
        if (m % cinfo.MCUs_per_row == 0) lastDc.fill(0);
        for (int b = 0; b < perMcu; ++b) {
            const JCOEF* block = blocks[m * std::size_t(perMcu) + std::size_t(b)];
            const int ci = cinfo.MCU_membership[b];
            const jpeg_component_info& component = *cinfo.cur_comp_info[ci];
            ++counts.dc[std::size_t(component.dc_tbl_no)][std::size_t(magnitudeBits(block[0] - lastDc[std::size_t(ci)]))];
            lastDc[std::size_t(ci)] = block[0];
            JpegSymbolCounts& ac = counts.ac[std::size_t(component.ac_tbl_no)];
            int run = 0;
            for (int k = 1; k < DCTSIZE2; ++k) {
                const int value = block[jpeg_natural_order[k]];
                if (value == 0) {
                    ++run;
                    continue;
                }
                for (; run > 15; run -= 16) ++ac[0xF0];
                ++ac[std::size_t((run << 4) + magnitudeBits(value))];
                run = 0;
            }
            if (run > 0) ++ac[0];
        }
    }
}

void installTables(jpeg_compress_struct& cinfo, const HuffmanTables& tables) {
    const auto install = [&](JHUFF_TBL*& slot, const JpegHuffmanTable& table) {
        if (!slot) slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&cinfo));
        std::memcpy(slot->bits, table.bits.data(), sizeof(slot->bits));
        std::memcpy(slot->huffval, table.values.data(), sizeof(slot->huffval));
        slot->sent_table = FALSE;
    };
    for (int ci = 0; ci < cinfo.comps_in_scan; ++ci) {
        const jpeg_component_info& component = *cinfo.cur_comp_info[ci];
        install(cinfo.dc_huff_tbl_ptrs[component.dc_tbl_no], tables.dc[std::size_t(component.dc_tbl_no)]);
        install(cinfo.ac_huff_tbl_ptrs[component.ac_tbl_no], tables.ac[std::size_t(component.ac_tbl_no)]);
    }
}

// The common settings, a restart marker after every MCU row and the file's Huffman tables
// given by the caller rather than measured.
void configure(JpegCompressor& compressor, int width, int height, const EncodeOptions& options) {
    compressor.configure(width, height, options);
    compressor.cinfo.optimize_coding = FALSE;
    compressor.cinfo.restart_in_rows = 1;
}

// The stripe's blocks, and the symbols they will be coded as.
bool makeBlocks(Stripe& stripe, const Picture& picture, const EncodeOptions& options) {
    jpeg_compress_struct& cinfo = stripe.compressor.cinfo;
    if (setjmp(stripe.compressor.err.jump)) {
        stripe.error = stripe.compressor.err.message;
        return false;
    }
    configure(stripe.compressor, picture.width(), stripe.rows, options);
    jpeg_start_compress(&cinfo, TRUE);
    cinfo.client_data = &stripe;
    cinfo.entropy->encode_mcu = keepBlocks;
    constexpr int kRowsPerCall = 16;
    JSAMPROW rows[kRowsPerCall];
    while (cinfo.next_scanline < cinfo.image_height) {
        const int first = int(cinfo.next_scanline);
        const int n = std::min(kRowsPerCall, stripe.rows - first);
        for (int i = 0; i < n; ++i) rows[i] = const_cast<JSAMPROW>(picture.row(stripe.firstRow + first + i));
        jpeg_write_scanlines(&cinfo, rows, JDIMENSION(n));
    }
    if (stripe.tooManyBlocks || stripe.blocksKept != stripe.blockCount) {
        stripe.error = "a stripe made another number of blocks than its rows hold";
        return false;
    }
    countSymbols(cinfo, stripe.blocks, stripe.blockCount, stripe.counts);
    return true;
}

// The stripe's blocks coded with the file's tables.
bool codeBlocks(Stripe& stripe, const HuffmanTables& tables) {
    jpeg_compress_struct& cinfo = stripe.compressor.cinfo;
    if (setjmp(stripe.compressor.err.jump)) {
        stripe.error = stripe.compressor.err.message;
        return false;
    }
    installTables(cinfo, tables);
    (*cinfo.entropy->start_pass)(&cinfo, FALSE);
    const std::size_t start = stripe.compressor.written();
    const auto perMcu = std::size_t(cinfo.blocks_in_MCU);
    JBLOCKROW mcu[C_MAX_BLOCKS_IN_MCU];
    for (std::size_t first = 0; first < stripe.blockCount; first += perMcu) {
        for (std::size_t b = 0; b < perMcu; ++b) mcu[b] = &stripe.blocks[first + b];
        (*cinfo.entropy->encode_mcu)(&cinfo, mcu);
    }
    (*cinfo.entropy->finish_pass)(&cinfo);
    jpeg_abort_compress(&cinfo);
    stripe.coded = stripe.compressor.takeBytes();
    stripe.coded.erase(0, start);
    return true;
}

// The file's markers up to its first coded stripe; the compressor set for the whole picture.
bool startFile(JpegCompressor& file, const Picture& picture, const EncodeOptions& options, const std::string& exif,
               const std::string& icc) {
    if (setjmp(file.err.jump)) return false;
    configure(file, picture.width(), picture.height(), options);
    jpeg_start_compress(&file.cinfo, TRUE);
    file.writeMetadata(exif, icc);
    return true;
}

// The tables and the scan header, which libjpeg writes before the first row it is given.
bool writeTables(JpegCompressor& file, const HuffmanTables& tables) {
    if (setjmp(file.err.jump)) return false;
    installTables(file.cinfo, tables);
    JSAMPROW none = nullptr;
    jpeg_write_scanlines(&file.cinfo, &none, 0);
    jpeg_abort_compress(&file.cinfo);
    return true;
}

}  // namespace

Result<std::string> encodeJpegInStripes(const Picture& picture, const EncodeOptions& options, const std::string& icc,
                                        int cyclesPerStripe) {
    const std::string exif = JpegCompressor::exifPayload(options);
    JpegCompressor file;
    if (!startFile(file, picture, options, exif, icc)) return encodeError("JPEG", file.err.message);
    const jpeg_compress_struct& layout = file.cinfo;
    const int mcuHeight = layout.max_v_samp_factor * DCTSIZE;
    const auto blocksPerMcuRow = std::size_t(layout.MCUs_per_row) * std::size_t(layout.blocks_in_MCU);
    std::unique_ptr<JBLOCK[], PixelMemoryFree> blocks(
        static_cast<JBLOCK*>(allocatePixelMemory(blocksPerMcuRow * layout.MCU_rows_in_scan * sizeof(JBLOCK))));
    if (!blocks) return Error{ENOMEM, "out of memory"};

    const int stripeRows = std::max(1, cyclesPerStripe) * kRestartCycle * mcuHeight;
    const int height = picture.height();
    const int count = (height + stripeRows - 1) / stripeRows;
    std::vector<std::unique_ptr<Stripe>> stripes;
    for (int i = 0; i < count; ++i) {
        auto stripe = std::make_unique<Stripe>();
        stripe->firstRow = i * stripeRows;
        stripe->rows = std::min(stripeRows, height - stripe->firstRow);
        const auto firstMcuRow = std::size_t(stripe->firstRow / mcuHeight);
        const auto mcuRows = std::size_t((stripe->rows + mcuHeight - 1) / mcuHeight);
        stripe->blocks = blocks.get() + firstMcuRow * blocksPerMcuRow;
        stripe->blockCount = mcuRows * blocksPerMcuRow;
        stripes.push_back(std::move(stripe));
    }
    const auto firstError = [&]() -> std::string {
        for (const auto& stripe : stripes) {
            if (!stripe->error.empty()) return stripe->error;
        }
        return {};
    };

    BandThreadPool::shared().parallelFor(count, 0, [&](int i) { makeBlocks(*stripes[std::size_t(i)], picture, options); });
    if (std::string error = firstError(); !error.empty()) return encodeError("JPEG", error);

    SymbolCounts total;
    for (const auto& stripe : stripes) {
        for (std::size_t t = 0; t < NUM_HUFF_TBLS; ++t) {
            for (std::size_t s = 0; s < 256; ++s) {
                total.dc[t][s] += stripe->counts.dc[t][s];
                total.ac[t][s] += stripe->counts.ac[t][s];
            }
        }
    }
    HuffmanTables tables;
    for (std::size_t t = 0; t < NUM_HUFF_TBLS; ++t) {
        tables.dc[t] = optimalJpegHuffmanTable(total.dc[t]);
        tables.ac[t] = optimalJpegHuffmanTable(total.ac[t]);
    }

    BandThreadPool::shared().parallelFor(count, 0, [&](int i) { codeBlocks(*stripes[std::size_t(i)], tables); });
    if (std::string error = firstError(); !error.empty()) return encodeError("JPEG", error);
    blocks.reset();

    if (!writeTables(file, tables)) return encodeError("JPEG", file.err.message);
    std::string bytes = file.takeBytes();
    std::size_t size = bytes.size() + sizeof kEndOfImage;
    for (const auto& stripe : stripes) size += stripe->coded.size() + sizeof kLastRestartMarker;
    bytes.reserve(size);
    for (std::size_t i = 0; i < stripes.size(); ++i) {
        if (i > 0) bytes.append(kLastRestartMarker, sizeof kLastRestartMarker);
        bytes += stripes[i]->coded;
        std::string().swap(stripes[i]->coded);
    }
    bytes.append(kEndOfImage, sizeof kEndOfImage);
    return bytes;
}

}  // namespace vt::platform::detail
