// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPReader.h"

#include "Platform/Image/EmbeddedXMP/EmbeddedXMPContainers.h"

#include <algorithm>
#include <libheif/heif.h>

namespace vt::platform {

namespace embedded_xmp {

// Tells image containers apart by their leading bytes and hands the file to the matching walker
// for its XMP packet. The read opens the file once and shares that reader with the walkers, except
// for HEIF, which is given the path. Whatever a walker returns is stripped of trailing NULs before
// the caller sees it.
Container containerOf(std::string_view head) {
    using namespace std::string_view_literals;
    if (head.starts_with("\xFF\xD8\xFF"sv)) return Container::jpeg;
    if (head.starts_with("\x89PNG\r\n\x1A\n"sv)) return Container::png;
    // The sv suffix keeps the NUL in the comparison, so four bytes must match; '*' marks classic
    // TIFF and '+' BigTIFF.
    if (head.starts_with("II*\0"sv) || head.starts_with("MM\0*"sv) || head.starts_with("II+\0"sv) ||
        head.starts_with("MM\0+"sv))
        return Container::tiff;
    if (head.size() >= 12 && head.starts_with("RIFF"sv) && head.substr(8, 4) == "WEBP"sv) return Container::webp;
    // Other formats such as MP4 also start with an ftyp box, so libheif has the last word.
    if (head.size() >= 12 && head.substr(4, 4) == "ftyp"sv &&
        heif_check_filetype(reinterpret_cast<const std::uint8_t*>(head.data()), static_cast<int>(head.size())) !=
            heif_filetype_no)
        return Container::heif;
    return Container::unknown;
}

std::string withoutTrailingNULs(std::string packet) {
    while (!packet.empty() && packet.back() == '\0') packet.pop_back();
    return packet;
}

}  // namespace embedded_xmp

std::optional<std::string> EmbeddedXMPReader::read(const std::filesystem::path& path) {
    using namespace embedded_xmp;
    auto file = FileRangeReader::open(path);
    if (!file) return std::nullopt;
    // FileRangeReader refuses a range past the end, so a 10-byte file must be asked for 10 bytes,
    // not 32.
    const auto head = file->read(0, std::min<std::uint64_t>(32, file->size()));
    if (!head) return std::nullopt;
    std::optional<std::string> packet;
    switch (containerOf(*head)) {
        case Container::jpeg: packet = readJPEG(*file); break;
        case Container::png: packet = readPNG(*file); break;
        case Container::tiff: packet = readTIFF(*file); break;
        case Container::webp: packet = readWebP(*file); break;
        case Container::heif: packet = readHEIF(path); break;
        case Container::unknown: break;
    }
    if (!packet) return std::nullopt;
    std::string trimmed = withoutTrailingNULs(std::move(*packet));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace vt::platform
