// SPDX-License-Identifier: GPL-3.0-or-later
// A large picture's JPEG, made on several threads. The picture is cut into stripes of whole
// cycles of restart markers (eight MCU rows each). First every stripe's rows go through
// libjpeg's colour conversion, downsampling and DCT on a thread of their own, and the
// symbols that their blocks will be coded as are counted; the Huffman tables are made from
// the counts of all stripes together, as an optimizing single pass makes them from the
// whole picture. Then every stripe is coded again with those tables, and the coded stripes
// are joined at restart markers. A restart marker ends every MCU row, so each stripe starts
// its DC prediction from zero as a decoder of the whole file does: the file decodes to the
// same pixels as one made in a single pass.
// Making the blocks twice costs less than keeping them: a 12 MP photo's blocks fill 37 MB
// of fresh pages, and the kernel's zeroing of those costs more than a second DCT.
#include "Platform/Image/Detail/Encoders.h"
#include "Platform/Image/Detail/JpegCompressor.h"
#include "Platform/Image/Detail/JpegHuffmanTable.h"

#include "Platform/Dispatch/BandThreadPool.h"
#include "Platform/Image/Resampler.h"

#include <jpeglib.h>
// The entropy coder's entry point, which counts symbols in the first pass.
#include <jpegint.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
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
constexpr int kRowsPerCall = 16;

struct SymbolCounts {
    std::array<JpegSymbolCounts, NUM_HUFF_TBLS> dc{};
    std::array<JpegSymbolCounts, NUM_HUFF_TBLS> ac{};
    std::array<int, MAX_COMPS_IN_SCAN> lastDc{};
    std::size_t mcusLeftInRow = 0;
};

struct HuffmanTables {
    std::array<JpegHuffmanTable, NUM_HUFF_TBLS> dc{};
    std::array<JpegHuffmanTable, NUM_HUFF_TBLS> ac{};
};

// The rows of one stripe, as 8-bit RGB.
class StripeRows {
public:
    StripeRows(const Picture& picture, int firstRow) : picture_(picture), firstRow_(firstRow) {}

    // False when memory for converted rows runs out.
    bool reserve() {
        if (picture_.format() == PixelFormat::rgb8()) return true;
        try {
            converted_.resize(std::size_t(picture_.width()) * 3 * kRowsPerCall);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Rows [first, first + count) of the stripe; count is at most kRowsPerCall.
    JSAMPROW* rows(int first, int count) {
        const int y = firstRow_ + first;
        if (converted_.empty()) {
            for (int i = 0; i < count; ++i) rows_[i] = const_cast<JSAMPROW>(picture_.row(y + i));
        } else {
            const std::size_t bytesPerRow = std::size_t(picture_.width()) * 3;
            convertPixelRows(picture_, y, y + count, PixelFormat::rgb8(), converted_.data(), bytesPerRow);
            for (int i = 0; i < count; ++i) rows_[i] = converted_.data() + std::size_t(i) * bytesPerRow;
        }
        return rows_.data();
    }

private:
    const Picture& picture_;
    int firstRow_;
    std::vector<JSAMPLE> converted_;
    std::array<JSAMPROW, kRowsPerCall> rows_{};
};

struct Stripe {
    int firstRow = 0;
    int rows = 0;
    SymbolCounts counts;
    std::string coded;  // the entropy-coded segment
    std::string error;
};

int magnitudeBits(int value) { return std::bit_width(unsigned(std::abs(value))); }

// Stands in for the entropy coder in the first pass: counts the symbols a baseline Huffman
// coder writes for the MCU, with a restart before every MCU row.
boolean countSymbols(j_compress_ptr cinfo, JBLOCKROW* mcu) {
    SymbolCounts& counts = *static_cast<SymbolCounts*>(cinfo->client_data);
    if (counts.mcusLeftInRow == 0) {
        counts.lastDc.fill(0);
        counts.mcusLeftInRow = cinfo->MCUs_per_row;
    }
    --counts.mcusLeftInRow;
    for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
        const JCOEF* block = mcu[b][0];
        const int ci = cinfo->MCU_membership[b];
        const jpeg_component_info& component = *cinfo->cur_comp_info[ci];
        int& lastDc = counts.lastDc[std::size_t(ci)];
        ++counts.dc[std::size_t(component.dc_tbl_no)][std::size_t(magnitudeBits(block[0] - lastDc))];
        lastDc = block[0];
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
    return TRUE;
}

void installTables(jpeg_compress_struct& cinfo, const HuffmanTables& tables) {
    const auto install = [&](JHUFF_TBL*& slot, const JpegHuffmanTable& table) {
        if (!slot) slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&cinfo));
        std::copy(table.bits.begin(), table.bits.end(), slot->bits);
        std::copy(table.values.begin(), table.values.end(), slot->huffval);
        slot->sent_table = FALSE;
    };
    for (int ci = 0; ci < cinfo.num_components; ++ci) {
        const jpeg_component_info& component = cinfo.comp_info[ci];
        install(cinfo.dc_huff_tbl_ptrs[component.dc_tbl_no], tables.dc[std::size_t(component.dc_tbl_no)]);
        install(cinfo.ac_huff_tbl_ptrs[component.ac_tbl_no], tables.ac[std::size_t(component.ac_tbl_no)]);
    }
}

// The common settings, a restart marker after every MCU row, and Huffman tables given by
// the caller rather than measured.
void configure(JpegCompressor& compressor, int width, int height, const EncodeOptions& options) {
    compressor.configure(width, height, options);
    compressor.cinfo.optimize_coding = FALSE;
    compressor.cinfo.restart_in_rows = 1;
}

void writeRows(jpeg_compress_struct& cinfo, StripeRows& rows) {
    while (cinfo.next_scanline < cinfo.image_height) {
        const int first = int(cinfo.next_scanline);
        const int count = std::min(kRowsPerCall, int(cinfo.image_height) - first);
        jpeg_write_scanlines(&cinfo, rows.rows(first, count), JDIMENSION(count));
    }
}

// One pass over a stripe. Without tables: the symbols its blocks will be coded as, counted.
// With the file's tables: its blocks coded.
bool passOverStripe(Stripe& stripe, const Picture& picture, const EncodeOptions& options, const HuffmanTables* tables) {
    StripeRows rows(picture, stripe.firstRow);
    if (!rows.reserve()) {
        stripe.error = "out of memory";
        return false;
    }
    JpegCompressor compressor;
    jpeg_compress_struct& cinfo = compressor.cinfo;
    if (setjmp(compressor.err.jump)) {
        stripe.error = compressor.err.message;
        return false;
    }
    configure(compressor, picture.width(), stripe.rows, options);
    if (tables) installTables(cinfo, *tables);
    jpeg_start_compress(&cinfo, TRUE);
    if (!tables) {
        cinfo.client_data = &stripe.counts;
        cinfo.entropy->encode_mcu = countSymbols;
        writeRows(cinfo, rows);
        jpeg_abort_compress(&cinfo);
        return true;
    }
    jpeg_write_scanlines(&cinfo, nullptr, 0);  // the headers, which the coded stripe leaves out
    const std::size_t start = compressor.written();
    writeRows(cinfo, rows);
    jpeg_finish_compress(&cinfo);
    stripe.coded = compressor.takeBytes();
    stripe.coded.resize(stripe.coded.size() - sizeof kEndOfImage);
    stripe.coded.erase(0, start);
    return true;
}

// The file up to its first coded stripe: markers, tables and the scan header, which
// libjpeg writes before the first row it is given.
bool writeHeader(JpegCompressor& file, const Picture& picture, const EncodeOptions& options, const std::string& exif,
                 const std::string& icc, const HuffmanTables& tables) {
    if (setjmp(file.err.jump)) return false;
    configure(file, picture.width(), picture.height(), options);
    installTables(file.cinfo, tables);
    jpeg_start_compress(&file.cinfo, TRUE);
    file.writeMetadata(exif, icc);
    jpeg_write_scanlines(&file.cinfo, nullptr, 0);
    jpeg_abort_compress(&file.cinfo);
    return true;
}

// The MCU height of the settings every JPEG we write shares.
bool mcuHeight(int& rows) {
    JpegCompressor probe;
    if (setjmp(probe.err.jump)) return false;
    probe.configure(1, 1, {});
    int factor = 1;
    for (int ci = 0; ci < probe.cinfo.num_components; ++ci) factor = std::max(factor, probe.cinfo.comp_info[ci].v_samp_factor);
    rows = factor * DCTSIZE;
    return true;
}

}  // namespace

Result<std::string> encodeJpegInStripes(const Picture& picture, const EncodeOptions& options, const std::string& icc,
                                        int cyclesPerStripe) {
    int mcuRows = 0;
    if (!mcuHeight(mcuRows)) return encodeError("JPEG", "cannot set up the compressor");
    const int stripeRows = std::max(1, cyclesPerStripe) * kRestartCycle * mcuRows;
    const int height = picture.height();
    const int count = (height + stripeRows - 1) / stripeRows;
    std::vector<Stripe> stripes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        stripes[std::size_t(i)].firstRow = i * stripeRows;
        stripes[std::size_t(i)].rows = std::min(stripeRows, height - i * stripeRows);
    }
    const auto firstError = [&]() -> std::string {
        for (const Stripe& stripe : stripes) {
            if (!stripe.error.empty()) return stripe.error;
        }
        return {};
    };

    BandThreadPool::shared().parallelFor(count, 0, [&](int i) {
        passOverStripe(stripes[std::size_t(i)], picture, options, nullptr);
    });
    if (std::string error = firstError(); !error.empty()) return encodeError("JPEG", error);

    HuffmanTables tables;
    for (std::size_t t = 0; t < NUM_HUFF_TBLS; ++t) {
        JpegSymbolCounts dc{}, ac{};
        for (const Stripe& stripe : stripes) {
            for (std::size_t s = 0; s < dc.size(); ++s) {
                dc[s] += stripe.counts.dc[t][s];
                ac[s] += stripe.counts.ac[t][s];
            }
        }
        tables.dc[t] = optimalJpegHuffmanTable(dc);
        tables.ac[t] = optimalJpegHuffmanTable(ac);
    }

    BandThreadPool::shared().parallelFor(count, 0, [&](int i) {
        passOverStripe(stripes[std::size_t(i)], picture, options, &tables);
    });
    if (std::string error = firstError(); !error.empty()) return encodeError("JPEG", error);

    const std::string exif = JpegCompressor::exifPayload(options);
    JpegCompressor file;
    if (!writeHeader(file, picture, options, exif, icc, tables)) return encodeError("JPEG", file.err.message);
    std::string bytes = file.takeBytes();
    std::size_t size = bytes.size() + sizeof kEndOfImage;
    for (const Stripe& stripe : stripes) size += stripe.coded.size() + sizeof kLastRestartMarker;
    bytes.reserve(size);
    for (std::size_t i = 0; i < stripes.size(); ++i) {
        if (i > 0) bytes.append(kLastRestartMarker, sizeof kLastRestartMarker);
        bytes += stripes[i].coded;
        std::string().swap(stripes[i].coded);
    }
    bytes.append(kEndOfImage, sizeof kEndOfImage);
    return bytes;
}

}  // namespace vt::platform::detail
