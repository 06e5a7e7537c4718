// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/ZipWriter.h"

#include "Platform/Dispatch/Clock.h"
#include "Platform/Text/UTF8Validity.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>

namespace vt {

namespace zip {

// Builds a one-entry ZIP archive in memory from a checksum, a raw deflate stream, a packed DOS
// time stamp and little-endian writers. zipSingleFile checks the limits and settles checksum,
// method and sizes first, then appends local header, name, data, central directory and end record
// in order. Because the sizes are known before the first byte is written, nothing has to be
// patched afterwards, and both headers carry the same values.
std::uint32_t crc32(std::string_view data) {
    // The table is built at each call: this is called once per archive, and it keeps the
    // function free of shared state.
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Eight shifts work out the effect of one whole byte, so the loop over the data needs a
        // single lookup per byte.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data) crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    // The register starts as all ones and is inverted at the end; with no data the two cancel out
    // and give 0.
    return crc ^ 0xFFFFFFFFu;
}

std::optional<ZipBytes> rawDeflate(std::string_view data) {
    // The input is handed over in one piece, and zlib's avail_in is a 32-bit count.
    if (data.empty() || data.size() > UINT_MAX) return std::nullopt;
    const std::size_t n = data.size();
    // For 1000 bytes this reserves 1628. Deflate adds only a little to data it cannot compress;
    // should the buffer still fill up, the result is nothing.
    ZipBytes out(n + n / 2 + 128);

    // Zeroed allocator fields make zlib use its own default allocation.
    z_stream stream{};
    // Negative window bits: a raw stream, without the zlib header and trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // next_in is not const in zlib's default interface, but deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(n);
    std::size_t written = 0;
    int result = Z_OK;
    // zlib counts in 32 bits: hand the buffer over in pieces; the stream ends or the buffer is full.
    while (result == Z_OK) {
        const std::size_t room = out.size() - written;
        if (room == 0) break;
        stream.next_out = out.data() + written;
        stream.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
        const uInt before = stream.avail_out;
        // Z_FINISH says that all input is present: deflate returns Z_OK while it needs more output
        // room and Z_STREAM_END once the stream is complete.
        result = deflate(&stream, Z_FINISH);
        written += before - stream.avail_out;
    }
    // Called before the result is judged, so the stream's memory is freed on failure too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END || written == 0) return std::nullopt;
    out.resize(written);
    return out;
}

std::uint32_t dosDateTime(const std::tm& local) {
    // The year has seven bits counted from 1980, hence the range 1980 to 2107.
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    // tm_mon counts from 0. 15 March 2024 gives 44 * 512 + 3 * 32 + 15 = 22639.
    const std::uint32_t date = static_cast<std::uint32_t>((year - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
    // Two-second steps let the seconds fit five bits: 13:45:30 gives 13 * 2048 + 45 * 32 + 15 =
    // 28079.
    const std::uint32_t time = static_cast<std::uint32_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
    return (date << 16) | (time & 0xFFFF);
}

std::uint32_t dosDateTimeNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(platform::Clock::current().now()));
    std::tm local{};
    localtime_r(&now, &local);
    return dosDateTime(local);
}

void appendLittleEndianUInt16(ZipBytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendLittleEndianUInt32(ZipBytes& out, std::uint32_t value) {
    // Lowest byte first: 0x04034b50 is written as 50 4b 03 04.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

}  // namespace zip

std::optional<ZipBytes> zipSingleFile(std::string_view name, std::string_view data) {
    constexpr std::uint64_t maxDataLength = 0xFFFFFFEFu;
    if (data.size() > maxDataLength) return std::nullopt;
    // The length counts bytes.
    if (name.empty() || name.size() > 0xFFFF) return std::nullopt;

    const std::uint32_t crc = zip::crc32(data);
    std::uint16_t method = 0;
    std::optional<ZipBytes> deflated = zip::rawDeflate(data);
    std::string_view stored = data;
    // Empty data or a failed deflate leaves method 0, stored as is. Equal size also counts as no
    // gain.
    if (deflated && deflated->size() < data.size()) {
        method = 8;
        // This view points into deflated, which must stay alive and unchanged until the bytes are
        // appended.
        stored = std::string_view(reinterpret_cast<const char*>(deflated->data()), deflated->size());
    }
    // The central directory's offset must fit its 32-bit field.
    const std::uint64_t centralOffset = 30 + static_cast<std::uint64_t>(name.size()) + stored.size();
    if (centralOffset > 0xFFFFFFFFu) return std::nullopt;

    const std::uint32_t stamp = zip::dosDateTimeNow();
    const auto dosTime = static_cast<std::uint16_t>(stamp & 0xFFFF);
    const auto dosDate = static_cast<std::uint16_t>(stamp >> 16);
    const auto nameLength = static_cast<std::uint16_t>(name.size());
    const auto storedSize = static_cast<std::uint32_t>(stored.size());
    const auto dataSize = static_cast<std::uint32_t>(data.size());
    constexpr std::uint16_t version = 20;
    // The flag tells readers the name is UTF-8; a name that is not keeps the legacy encoding.
    const std::uint16_t utf8NameFlag = platform::isValidUTF8(name) ? 0x0800 : 0;

    ZipBytes out;
    // 98 is the sum of the fixed parts, 30 for the local header, 46 for the directory header and
    // 22 for the end record; the name appears twice.
    out.reserve(98 + 2 * name.size() + stored.size());
    const auto appendBytes = [&out](std::string_view bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };

    // Local file header.
    zip::appendLittleEndianUInt32(out, 0x04034b50);
    zip::appendLittleEndianUInt16(out, version);
    zip::appendLittleEndianUInt16(out, utf8NameFlag);
    zip::appendLittleEndianUInt16(out, method);
    zip::appendLittleEndianUInt16(out, dosTime);
    zip::appendLittleEndianUInt16(out, dosDate);
    zip::appendLittleEndianUInt32(out, crc);
    zip::appendLittleEndianUInt32(out, storedSize);
    zip::appendLittleEndianUInt32(out, dataSize);
    zip::appendLittleEndianUInt16(out, nameLength);
    zip::appendLittleEndianUInt16(out, 0);
    appendBytes(name);
    appendBytes(stored);

    // Central directory header.
    const std::size_t directoryStart = out.size();
    zip::appendLittleEndianUInt32(out, 0x02014b50);
    zip::appendLittleEndianUInt16(out, version);  // made by: host 0, as the readers expect of this writer
    zip::appendLittleEndianUInt16(out, version);
    zip::appendLittleEndianUInt16(out, utf8NameFlag);
    zip::appendLittleEndianUInt16(out, method);
    zip::appendLittleEndianUInt16(out, dosTime);
    zip::appendLittleEndianUInt16(out, dosDate);
    zip::appendLittleEndianUInt32(out, crc);
    zip::appendLittleEndianUInt32(out, storedSize);
    zip::appendLittleEndianUInt32(out, dataSize);
    zip::appendLittleEndianUInt16(out, nameLength);
    zip::appendLittleEndianUInt16(out, 0);  // extra field
    zip::appendLittleEndianUInt16(out, 0);  // comment
    zip::appendLittleEndianUInt16(out, 0);  // disk number
    zip::appendLittleEndianUInt16(out, 0);  // internal attributes
    zip::appendLittleEndianUInt32(out, 0x81A40000u);  // regular file, rw-r--r--
    zip::appendLittleEndianUInt32(out, 0);            // local header offset
    appendBytes(name);
    // Taken before the end record is appended, so it covers the directory alone: 46 bytes plus the
    // name.
    const auto directorySize = static_cast<std::uint32_t>(out.size() - directoryStart);

    // End of central directory.
    zip::appendLittleEndianUInt32(out, 0x06054b50);
    zip::appendLittleEndianUInt16(out, 0);
    zip::appendLittleEndianUInt16(out, 0);
    // The entry count is written twice, for this disk and for the whole archive.
    zip::appendLittleEndianUInt16(out, 1);
    zip::appendLittleEndianUInt16(out, 1);
    zip::appendLittleEndianUInt32(out, directorySize);
    // The check on centralOffset ensures that this fits 32 bits.
    zip::appendLittleEndianUInt32(out, static_cast<std::uint32_t>(directoryStart));
    zip::appendLittleEndianUInt16(out, 0);
    return out;
}

}  // namespace vt
