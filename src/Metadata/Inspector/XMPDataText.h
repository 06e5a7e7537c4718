// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vt {

// What the XMP inspector shows for an image, read from disk on every call: the sidecar's
// text under "=== XMP Sidecar File: <name> ===", else the XMP embedded in the image under
// "=== Embedded XMP Metadata ===", else the "=== No XMP Metadata Found ===" notice. A
// sidecar that cannot be read as UTF-8 text gives "Error reading sidecar XMP file: " and
// the reason.
std::string xmpDataText(const std::filesystem::path& imageURL);

// The XMP packet embedded in the image file as UTF-8 text; nothing when the file has none,
// cannot be read, or the packet is not UTF-8.
std::optional<std::string> embeddedXMPText(const std::filesystem::path& imageURL);

// Whether the "Show XMP Data" command opens the inspector (the image has a sidecar or carries
// any embedded metadata) rather than telling that there is nothing to show.
bool hasXMPDataToShow(const std::filesystem::path& imageURL);

}  // namespace vt
