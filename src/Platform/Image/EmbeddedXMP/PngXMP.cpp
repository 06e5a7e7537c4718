// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPContainers.h"
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPReader.h"

#include <zlib.h>

namespace vt::platform::embedded_xmp {

namespace {

constexpr int kMaxPngChunks = 1 << 20;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

// zlib data inflated to at most kMaxEmbeddedXMPSize bytes; nothing when it is damaged or
// larger.
std::optional<std::string> inflateBounded(std::string_view compressed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    std::string out;
    char buffer[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (out.size() > kMaxEmbeddedXMPSize) status = Z_MEM_ERROR;
        else if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_DATA_ERROR;  // truncated
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

// The text of an iTXt chunk whose keyword is the XMP one: after the keyword come the
// compression flag and method, the language tag and the translated keyword.
std::optional<std::string> iTXtText(std::string_view data) {
    std::size_t pos = kPNGXMPKeyword.size();
    if (data.size() < pos + 2) return std::nullopt;
    const auto compressed = static_cast<unsigned char>(data[pos]);
    const auto method = static_cast<unsigned char>(data[pos + 1]);
    pos += 2;
    for (int field = 0; field < 2; ++field) {  // language tag, translated keyword
        const std::size_t nul = data.find('\0', pos);
        if (nul == std::string_view::npos) return std::nullopt;
        pos = nul + 1;
    }
    const std::string_view text = data.substr(pos);
    if (compressed == 0) return std::string(text);
    if (compressed != 1 || method != 0) return std::nullopt;
    return inflateBounded(text);
}

}  // namespace

// Walks the chunks by their lengths (image data is skipped, never read); XMP may stand before
// or after the image data.
std::optional<std::string> readPNG(const FileRangeReader& file) {
    std::uint64_t pos = 8;
    for (int count = 0; count < kMaxPngChunks; ++count) {
        const auto header = file.read(pos, 8);
        if (!header) return std::nullopt;
        const std::uint32_t length = bigEndian32(*header, 0);
        const std::string_view type = std::string_view(*header).substr(4, 4);
        if (length > kMaxChunkLength || type == "IEND") return std::nullopt;
        if (type == "iTXt" && length >= kPNGXMPKeyword.size() &&
            length <= kMaxEmbeddedXMPSize + 4096) {
            const auto keyword = file.read(pos + 8, kPNGXMPKeyword.size());
            if (!keyword) return std::nullopt;
            if (*keyword == kPNGXMPKeyword) {
                const auto data = file.read(pos + 8, length);
                if (!data) return std::nullopt;
                return iTXtText(*data);
            }
        }
        pos += 12u + length;
    }
    return std::nullopt;
}

}  // namespace vt::platform::embedded_xmp
