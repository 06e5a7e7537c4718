// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPContainers.h"

#include "Platform/Image/Detail/HeifMetadataBlocks.h"
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPReader.h"

namespace vt::platform::embedded_xmp {

// The primary image's metadata blocks of type "mime" that say they are XMP.
std::optional<std::string> readHEIF(const std::filesystem::path& path) {
    auto blocks = detail::heifMetadataBlocks(path, "mime", "application/rdf+xml", kMaxEmbeddedXMPSize);
    if (blocks.empty()) return std::nullopt;
    return std::move(blocks.front());
}

}  // namespace vt::platform::embedded_xmp
