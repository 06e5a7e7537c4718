// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/XMPMetadata.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// The values a grid cell's marks are drawn from, worked out from an image's name and its
// sidecar data. Pure functions, any thread.

// ARGB colour of the file-type pill, by lower-cased extension.
std::uint32_t fileTypeBadgeColor(std::string_view lowerExtension);

// The colour-label ring of a label text ("red", "Violet", …, compared lower-cased, not
// trimmed); nothing for no text or an unknown one.
std::optional<std::uint32_t> labelColorForName(const std::optional<std::string>& label);

// "exr" and "hdr".
bool isHDRExtension(std::string_view lowerExtension);

// Edited develop groups, with the bits of the develop-settings record.
struct EditsMask {
    std::uint64_t mask = 0;
    bool hasEdits = false;
};
EditsMask editsMaskFromXMP(const XMPMetadata* xmp);
inline EditsMask editsMaskFromXMP(const std::optional<XMPMetadata>& xmp) { return editsMaskFromXMP(xmp ? &*xmp : nullptr); }

// The camera-raw settings exist and say they hold settings.
bool hasDevelopSettings(const XMPMetadata* xmp);

// Folders whose photos are previews of originals kept on other devices: the "Shared" and
// "From My Devices" folders beside the library sync folder, each as its path text with a
// trailing "/".
const std::vector<std::string>& previewSourceRoots();
bool isPreviewSourcePath(const std::filesystem::path& image);

}  // namespace vt
