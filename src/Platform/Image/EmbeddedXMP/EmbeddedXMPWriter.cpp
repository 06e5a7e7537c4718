// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPWriter.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPContainers.h"
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <fstream>
#include <tiffio.h>
#include <zlib.h>

namespace vt::platform {

namespace {

using namespace embedded_xmp;

// Builds a copy of an image with a new XMP packet in it. JPEG and PNG are spliced in memory: the
// source is loaded whole, its segments or chunks are copied one by one without the old XMP, and
// the result is written out at the end. TIFF takes another path, where the file is copied on disk
// first and libtiff then edits the copy. Structural damage met on the way ends the work with
// EILSEQ.
Error formatError(std::string message) { return Error{EILSEQ, std::move(message)}; }

// Emits the lowest `width` bytes of the value, highest first: 131 with width 2 gives 00 83.
void appendBigEndian(std::string& out, std::uint32_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The segments up to the scan are rebuilt: every XMP segment (main and extended) goes, and
// the new one stands where the first old one stood, else after the leading APP0/APP1 run
// (JFIF and EXIF stay first, as readers expect).
Result<std::string> spliceJPEG(std::string_view bytes, std::string_view packet) {
    // The 16-bit segment length counts its own 2 bytes and the 29-byte header, which leaves 65535
    // - 2 - 29 = 65504 bytes for the packet.
    if (packet.size() > 0xFFFF - 2 - kJPEGXMPHeader.size()) return Error{EFBIG, "XMP packet too large for JPEG"};
    std::string segment = "\xFF\xE1";
    appendBigEndian(segment, static_cast<std::uint32_t>(2 + kJPEGXMPHeader.size() + packet.size()), 2);
    segment.append(kJPEGXMPHeader).append(packet);

    std::string out(bytes.substr(0, 2));
    std::size_t pos = 2;
    bool inserted = false;
    bool inLeadingRun = true;
    while (true) {
        if (pos + 4 > bytes.size() || static_cast<unsigned char>(bytes[pos]) != 0xFF)
            return formatError("Damaged JPEG marker segments");
        const auto marker = static_cast<unsigned char>(bytes[pos + 1]);
        // Scan data follows 0xDA and is not made of segments, and 0xD9 ends the image. 0x01 and
        // 0xD0 to 0xD7 have no length field to step over.
        if (marker == 0xDA || marker == 0xD9 || marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            break;  // the rest is copied as it stands
        const std::size_t length = bigEndian16(bytes, pos + 2);
        // The length includes its own two bytes but not the marker, hence the extra 2 for the
        // whole segment; less than 2 is impossible.
        if (length < 2 || pos + 2 + length > bytes.size()) return formatError("Damaged JPEG marker segments");
        const std::string_view whole = bytes.substr(pos, 2 + length);
        const std::string_view payload = whole.substr(4);
        const bool isXMP = marker == 0xE1 && (payload.starts_with(kJPEGXMPHeader) ||
                                              payload.starts_with(kJPEGExtendedXMPHeader));
        if (inLeadingRun && marker != 0xE0 && marker != 0xE1) inLeadingRun = false;
        // With APP0, EXIF APP1, then a quantisation table, the table ends the leading run and the
        // new segment goes in before it. An old XMP segment inside the run triggers the insertion
        // earlier, in its own place.
        if (!inserted && (isXMP || !inLeadingRun)) {
            out += segment;
            inserted = true;
        }
        if (!isXMP) out.append(whole);
        pos += 2 + length;
    }
    // Reached when the walk stopped with nothing but APP0 and non-XMP APP1 segments behind it, or
    // none at all.
    if (!inserted) out += segment;
    out.append(bytes.substr(pos));
    return out;
}

// Every XMP iTXt chunk goes; the new uncompressed one follows IHDR.
Result<std::string> splicePNG(std::string_view bytes, std::string_view packet) {
    if (packet.size() > kMaxEmbeddedXMPSize) return Error{EFBIG, "XMP packet too large"};
    std::string data(kPNGXMPKeyword);
    data.append("\0\0\0\0", 4);  // not compressed, method 0, no language, no translated keyword
    data.append(packet);
    std::string chunk;
    appendBigEndian(chunk, static_cast<std::uint32_t>(data.size()), 4);
    chunk += "iTXt";
    chunk += data;
    // A PNG CRC covers the chunk type and data but not the length, so the first 4 bytes are
    // skipped.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(chunk.data() + 4),
                            static_cast<uInt>(chunk.size() - 4));
    appendBigEndian(chunk, static_cast<std::uint32_t>(crc), 4);

    std::string out(bytes.substr(0, 8));
    std::size_t pos = 8;
    bool inserted = false;
    while (pos < bytes.size()) {
        if (pos + 12 > bytes.size()) return formatError("Damaged PNG chunks");
        const std::size_t length = bigEndian32(bytes, pos);
        // The 12 bytes are length, type and CRC. Subtracting cannot wrap, because the check above
        // proved that they fit.
        if (length > bytes.size() - pos - 12) return formatError("Damaged PNG chunks");
        const std::string_view whole = bytes.substr(pos, 12 + length);
        const std::string_view type = whole.substr(4, 4);
        const bool isXMP = type == "iTXt" && whole.substr(8).starts_with(kPNGXMPKeyword);
        if (!isXMP) out.append(whole);
        pos += 12 + length;
        // Inserted after IHDR has been appended, since PNG requires IHDR to be the first chunk.
        if (type == "IHDR" && !inserted) {
            out += chunk;
            inserted = true;
        }
        if (type == "IEND") break;
    }
    if (!inserted) return formatError("PNG without IHDR");
    return out;
}

// libtiff's messages would go to standard error; the caller gets a status instead.
int quietTIFFHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff sets the tag and writes the changed directory at the end of the copy; the image
// data and every other tag stay where they were.
Status embedTIFF(const std::filesystem::path& source, const std::filesystem::path& destination,
                 std::string_view packet) {
    // Checked before the copy, so an oversized packet leaves the destination untouched.
    if (packet.size() > kMaxEmbeddedXMPSize) return Error{EFBIG, "XMP packet too large"};
    std::error_code ec;
    std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return Error{ec.value(), "Could not copy " + source.string() + ": " + ec.message()};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quietTIFFHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quietTIFFHandler, nullptr);
    TIFF* tiff = TIFFOpenExt(destination.c_str(), "r+", options);
    TIFFOpenOptionsFree(options);
    if (!tiff) return formatError("Could not open the TIFF copy");
    // The tag takes a count and a pointer through variadic arguments, so the count must be passed
    // as exactly 32 bits. The directory is rewritten only if the tag was accepted.
    const bool ok = TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(packet.size()), packet.data()) == 1 &&
                    TIFFRewriteDirectory(tiff) == 1;
    TIFFClose(tiff);
    if (!ok) return Error{EIO, "Could not write the TIFF directory"};
    return {};
}

}  // namespace

Status EmbeddedXMPWriter::writeCopy(const std::filesystem::path& source, const std::filesystem::path& destination,
                                    std::string_view packet) {
    auto bytes = readFile(source);
    if (!bytes) return bytes.error();
    // This error stands for WebP, HEIF and unknown files, which the switch leaves alone.
    Result<std::string> spliced = formatError("Not a JPEG, PNG or TIFF file");
    switch (containerOf(std::string_view(*bytes).substr(0, 32))) {
        case Container::jpeg: spliced = spliceJPEG(*bytes, packet); break;
        case Container::png: spliced = splicePNG(*bytes, packet); break;
        case Container::tiff: {
            // RAW files can carry the same TIFF signature, so only the extension tells them apart
            // here.
            const std::string ext = lowercaseExtension(source);
            if (ext != "tif" && ext != "tiff") return formatError("TIFF-based files other than .tif are not rewritten");
            return embedTIFF(source, destination, packet);
        }
        default: break;
    }
    // The destination is not opened until splicing has succeeded, so a damaged JPEG or PNG never
    // truncates an existing file there.
    if (!spliced) return spliced.error();
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    out.write(spliced->data(), static_cast<std::streamsize>(spliced->size()));
    // Closing flushes the buffer, so the stream is tested afterwards to catch a late write error
    // such as a full disk.
    out.close();
    if (!out) return Error{EIO, "Could not write " + destination.string()};
    // The copy takes the original's place, so it keeps its permissions.
    std::error_code ec;
    // The outcome in ec is not examined: failing to set permissions does not fail the copy.
    std::filesystem::permissions(destination, std::filesystem::status(source, ec).permissions(), ec);
    return {};
}

}  // namespace vt::platform
