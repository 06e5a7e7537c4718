// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPContainers.h"
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPReader.h"

namespace vt::platform::embedded_xmp {

namespace {

constexpr int kMaxSegments = 65536;

bool isStandalone(unsigned char marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

}  // namespace

// Walks the marker segments up to the start of the scan; the first APP1 segment with the XMP
// header holds the packet (at most 65504 bytes, so the cap never applies here).
std::optional<std::string> readJPEG(const FileRangeReader& file) {
    std::uint64_t pos = 2;  // after SOI
    for (int count = 0; count < kMaxSegments; ++count) {
        const auto markerBytes = file.read(pos, 2);
        if (!markerBytes || static_cast<unsigned char>((*markerBytes)[0]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>((*markerBytes)[1]);
        if (marker == 0xFF) {  // fill byte
            pos += 1;
            continue;
        }
        if (isStandalone(marker)) {
            pos += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // scan data or end: no packet
        const auto lengthBytes = file.read(pos + 2, 2);
        if (!lengthBytes) return std::nullopt;
        const std::uint16_t length = bigEndian16(*lengthBytes, 0);
        if (length < 2) return std::nullopt;
        if (marker == 0xE1 && length - 2u >= kJPEGXMPHeader.size()) {
            const auto header = file.read(pos + 4, kJPEGXMPHeader.size());
            if (!header) return std::nullopt;
            if (*header == kJPEGXMPHeader)
                return file.read(pos + 4 + kJPEGXMPHeader.size(), length - 2u - kJPEGXMPHeader.size());
        }
        pos += 2u + length;
    }
    return std::nullopt;
}

}  // namespace vt::platform::embedded_xmp
