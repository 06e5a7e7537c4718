// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPContainers.h"
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPReader.h"

#include <algorithm>

namespace vt::platform::embedded_xmp {

namespace {
// Walks a WebP file's chunk headers in order and returns the payload of the first "XMP " chunk.
// This limit bounds the number of header reads that a file full of tiny chunks can cause.
constexpr int kMaxWebPChunks = 1 << 16;
}

// Walks the RIFF chunks (each padded to an even length) within the RIFF size.
std::optional<std::string> readWebP(const FileRangeReader& file) {
    const auto header = file.read(0, 12);
    if (!header) return std::nullopt;
    // The RIFF size leaves out the first 8 bytes, hence the + 8; widening to 64 bits first keeps a
    // size near 4 GiB from wrapping.
    const std::uint64_t end = std::min<std::uint64_t>(file.size(), std::uint64_t{littleEndian32(*header, 4)} + 8);
    std::uint64_t pos = 12;
    for (int count = 0; count < kMaxWebPChunks && pos + 8 <= end; ++count) {
        const auto chunk = file.read(pos, 8);
        if (!chunk) return std::nullopt;
        const std::uint32_t size = littleEndian32(*chunk, 4);
        if (std::string_view(*chunk).substr(0, 4) == "XMP ") {
            if (size > kMaxEmbeddedXMPSize || pos + 8 + size > end) return std::nullopt;
            return file.read(pos + 8, size);
        }
        pos += 8u + size + (size & 1u);
    }
    return std::nullopt;
}

}  // namespace vt::platform::embedded_xmp
