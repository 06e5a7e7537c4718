// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPContainers.h"
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPReader.h"

namespace vt::platform::embedded_xmp {

namespace {

// Finds the XMP packet of a classic TIFF or BigTIFF by following the header to the first
// directory, then scanning that directory's entries for tag 700. ByteOrder decodes the integers on
// the way, so the header's first byte has to be examined before any other field. A failed read or
// an unsupported value ends the search with nullopt.
constexpr std::uint16_t kXMPTag = 700;
constexpr std::uint64_t kMaxEntries = 4096;

struct ByteOrder {
    bool little = true;

    // Folds bytes in from the most significant down: little-endian BC 02 takes index 1 first, then
    // index 0, giving 0x02BC = 700. The caller must ensure that at + width stays inside b.
    std::uint64_t read(std::string_view b, std::size_t at, int width) const {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            const int index = little ? width - 1 - i : i;
            v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(index)]);
        }
        return v;
    }
};

}  // namespace

// Reads the first directory only, which is where the packet of the image itself lives.
std::optional<std::string> readTIFF(const FileRangeReader& file) {
    // Classic TIFF needs 8 header bytes and BigTIFF 16, so a file shorter than 16 bytes can still
    // pass as classic.
    const auto header = file.read(0, 16 <= file.size() ? 16 : 8);
    if (!header) return std::nullopt;
    const ByteOrder order{(*header)[0] == 'I'};
    const bool big = order.read(*header, 2, 2) == 43;
    if (big && (header->size() < 16 || order.read(*header, 4, 2) != 8)) return std::nullopt;
    const int offsetWidth = big ? 8 : 4;
    const int countWidth = big ? 8 : 2;
    const std::size_t entrySize = big ? 20 : 12;

    const std::uint64_t directory = big ? order.read(*header, 8, 8) : order.read(*header, 4, 4);
    const auto countBytes = file.read(directory, static_cast<std::uint64_t>(countWidth));
    if (!countBytes) return std::nullopt;
    const std::uint64_t entries = order.read(*countBytes, 0, countWidth);
    // The entry limit also bounds the table read: at most 4096 * 20 = 81920 bytes.
    if (entries == 0 || entries > kMaxEntries) return std::nullopt;
    const auto table = file.read(directory + static_cast<std::uint64_t>(countWidth), entries * entrySize);
    if (!table) return std::nullopt;

    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::size_t at = static_cast<std::size_t>(i * entrySize);
        if (order.read(*table, at, 2) != kXMPTag) continue;
        // BYTE, ASCII and UNDEFINED all hold one byte per count.
        const std::uint64_t type = order.read(*table, at + 2, 2);
        if (type != 1 && type != 2 && type != 7) return std::nullopt;
        const std::uint64_t count = order.read(*table, at + 4, big ? 8 : 4);
        if (count > kMaxEmbeddedXMPSize) return std::nullopt;
        const std::size_t valueField = at + (big ? 12 : 8);
        // A value that fits the offset field is stored in the field itself. In classic TIFF a
        // count of 4 is read in place, while a count of 5 makes the field an offset.
        if (count <= static_cast<std::uint64_t>(offsetWidth))
            return table->substr(valueField, static_cast<std::size_t>(count));
        return file.read(order.read(*table, valueField, offsetWidth), count);
    }
    return std::nullopt;
}

}  // namespace vt::platform::embedded_xmp
