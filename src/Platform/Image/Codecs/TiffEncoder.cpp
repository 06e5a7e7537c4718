// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/Encoders.h"
#include "Platform/Image/Detail/TiffStream.h"

#include <algorithm>
#include <vector>

namespace vt::platform::detail {

// Encodes a Picture as a single-image TIFF in memory and returns the file's bytes. The tags are
// set first, then the rows are written in order from the top, and then the directory. libtiff
// writes through a TiffStream into a byte vector, which is turned into the result only after the
// handle has closed.
Result<std::string> encodeTiff(const Picture& picture, const EncodeOptions& options, const std::string& icc) {
    std::vector<std::uint8_t> out;
    TiffStream stream;
    stream.writeData = &out;
    {
        // The inner scope closes the handle before the output is read, so anything written on
        // closing is included.
        TiffPtr tif = openTiff(stream, "w");
        if (!tif) return encodeError("TIFF", stream.lastError);
        TIFF* t = tif.get();
        const int channels = picture.channels();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(picture.width()));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(picture.height()));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(picture.bitsPerComponent()));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(channels));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, options.tiffLZW ? COMPRESSION_LZW : COMPRESSION_ADOBE_DEFLATE);
        // Set after the compression, because the predictor tag belongs to the chosen codec and is
        // unknown until then.
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        if (channels == 4) {
            const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        // Only recorded as a tag; the rows are written unrotated.
        if (options.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, std::uint16_t(*options.orientation));
        if (!icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(icc.size()), icc.data());
        const std::size_t rowBytes = picture.bytesPerRow();
        // Aims at strips of up to 256 KiB: rows of 12000 bytes give 262144 / 12000 = 21 rows.
        // Longer rows would give 0, hence the outer minimum of 1; the inner one prevents division
        // by zero.
        const std::uint32_t rowsPerStrip = std::max<std::uint32_t>(1, std::uint32_t((256 * 1024) / std::max<std::size_t>(rowBytes, 1)));
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        std::vector<std::uint8_t> row(rowBytes);
        for (int y = 0; y < picture.height(); ++y) {
            // libtiff may modify the buffer (predictor), so each row goes through a copy.
            std::copy(picture.row(y), picture.row(y) + rowBytes, row.begin());
            if (TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0) < 0) {
                return encodeError("TIFF", stream.lastError.empty() ? "write failed" : stream.lastError);
            }
        }
        if (!TIFFWriteDirectory(t)) return encodeError("TIFF", stream.lastError.empty() ? "write failed" : stream.lastError);
    }
    // Closing returns no status, so an error at that point shows up only in the stream.
    if (!stream.lastError.empty()) return encodeError("TIFF", stream.lastError);
    return std::string(reinterpret_cast<const char*>(out.data()), stream.size);
}

}  // namespace vt::platform::detail
