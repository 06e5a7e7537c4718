// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Exif/HeifExifBlock.h"

#include "Platform/Image/Detail/HeifMetadataBlocks.h"

namespace vt::platform::detail {

namespace {

// EXIF blocks are a few kilobytes; anything past this is damage, not metadata.
constexpr std::size_t kMaxExifBlock = 16u << 20;

}  // namespace

std::optional<std::string> heifExifBlock(const std::filesystem::path& path) {
    for (const std::string& block : heifMetadataBlocks(path, "Exif", nullptr, kMaxExifBlock)) {
        if (block.size() < 4) continue;
        // A big-endian offset from the end of these four bytes to the TIFF header.
        const auto* b = reinterpret_cast<const unsigned char*>(block.data());
        const std::size_t offset = (std::size_t(b[0]) << 24 | std::size_t(b[1]) << 16 | std::size_t(b[2]) << 8 | b[3]);
        if (offset > block.size() - 4) continue;
        return block.substr(4 + offset);
    }
    return std::nullopt;
}

}  // namespace vt::platform::detail
