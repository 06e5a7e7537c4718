// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Exif/RafRawSize.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace vt::platform::detail {

namespace {

// Finds the sensor image size in a RAF file by walking its directory of tagged entries. The
// signature check comes first, then a seek to the directory offset held in the header, then a read
// of each entry's tag and length. A usable cropped size ends the walk at once, while a full size
// is kept as the fallback.
constexpr std::uint16_t kFullSizeTag = 0x100;     // height, width
constexpr std::uint16_t kCroppedSizeTag = 0x111;  // height, width
constexpr std::uint32_t kMaxEntries = 1024;

std::uint32_t be32(const unsigned char* b) {
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}
std::uint16_t be16(const unsigned char* b) {
    return std::uint16_t(b[0] << 8 | b[1]);
}

}  // namespace

std::optional<RawSize> rafRawSize(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 100> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
    if (std::memcmp(header.data(), "FUJIFILMCCD-RAW ", 16) != 0) return std::nullopt;
    // Offset 92: where the RAF directory starts.
    in.seekg(std::streamoff(be32(header.data() + 92)));
    unsigned char count[4];
    if (!in.read(reinterpret_cast<char*>(count), 4)) return std::nullopt;
    const std::uint32_t entries = be32(count);
    if (entries > kMaxEntries) return std::nullopt;

    std::optional<RawSize> full;
    for (std::uint32_t i = 0; i < entries; ++i) {
        unsigned char entry[4];
        // A directory cut short ends the walk but keeps a full size already found.
        if (!in.read(reinterpret_cast<char*>(entry), 4)) break;
        const std::uint16_t tag = be16(entry);
        const std::uint16_t size = be16(entry + 2);
        if ((tag == kFullSizeTag || tag == kCroppedSizeTag) && size == 4) {
            unsigned char value[4];
            if (!in.read(reinterpret_cast<char*>(value), 4)) break;
            // Height is stored first, so the halves are swapped: bytes 0F C0 17 A0 give height
            // 4032 and width 6048.
            const RawSize raw{be16(value + 2), be16(value)};
            if (raw.width < 1 || raw.height < 1) continue;
            if (tag == kCroppedSizeTag) return raw;
            full = raw;
        } else {
            // Skipping by the entry's own length keeps the next read on an entry boundary.
            in.seekg(size, std::ios::cur);
        }
    }
    return full;
}

}  // namespace vt::platform::detail
