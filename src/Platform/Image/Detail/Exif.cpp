// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/Exif.h"

#include <cstring>

namespace vt::platform::detail {

// Finds the orientation in a TIFF-structured block by taking the byte order from the first two
// bytes, following the offset at byte 4 to the first directory and scanning its entries. The
// payload variant strips an optional prefix and then uses the same scan, and a small writer builds
// the least block that the scan can read back. Each offset is checked against the size before it
// is read.
int exifOrientation(const std::uint8_t* p, std::size_t size) {
    if (p == nullptr || size < 8) return 0;
    bool little;
    if (p[0] == 'I' && p[1] == 'I') little = true;
    else if (p[0] == 'M' && p[1] == 'M') little = false;
    else return 0;
    // Neither reader checks bounds; callers make sure that the bytes lie inside the block.
    auto u16 = [&](std::size_t o) -> std::uint32_t {
        return little ? std::uint32_t(p[o]) | std::uint32_t(p[o + 1]) << 8
                      : std::uint32_t(p[o]) << 8 | std::uint32_t(p[o + 1]);
    };
    auto u32 = [&](std::size_t o) -> std::uint32_t {
        return little ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
    };
    const std::uint32_t ifd = u32(4);
    // An offset below 8 would point into the header. Widening before the addition keeps a huge
    // offset from wrapping round.
    if (ifd < 8 || std::size_t(ifd) + 2 > size) return 0;
    const std::uint32_t count = u16(ifd);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes: tag, type, count, value. With the directory at 8, the second entry
        // starts at 8 + 2 + 12 = 22.
        const std::size_t entry = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        if (entry + 12 > size) return 0;
        if (u16(entry) != 0x0112) continue;
        const std::uint32_t type = u16(entry + 2);
        std::uint32_t value;
        // A 16-bit value fills the first two bytes of the four-byte field in either byte order.
        if (type == 3 || type == 8) value = u16(entry + 8);       // SHORT, SSHORT
        else if (type == 4 || type == 9) value = u32(entry + 8);  // LONG, SLONG (seen in the wild)
        else return 0;
        return value >= 1 && value <= 8 ? int(value) : 0;
    }
    return 0;
}

int exifOrientationOfPayload(const std::uint8_t* data, std::size_t size) {
    if (data != nullptr && size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    return exifOrientation(data, size);
}

std::string exifWithOrientation(int orientation) {
    // 26 bytes in all; only the low byte of `orientation` is stored.
    const std::uint8_t bytes[] = {
        'M', 'M', 0, 42, 0, 0, 0, 8,               // header, IFD0 at 8
        0, 1,                                      // one entry
        0x01, 0x12, 0, 3, 0, 0, 0, 1,              // Orientation, SHORT, count 1
        0, std::uint8_t(orientation), 0, 0,        // value
        0, 0, 0, 0,                                // no next IFD
    };
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace vt::platform::detail
