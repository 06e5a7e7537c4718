// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/ImageFormat.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt::SharedImageType {

// The image type of a file from its first bytes, when it is one that may be handed to the
// desktop's viewer: JPEG, PNG, HEIC, TIFF, WebP or GIF.
std::optional<platform::ImageFormat> openableType(const std::filesystem::path& file);
// The extensions a file of that type may carry (lower case, without the dot); the first is
// the one given to a file that has none of them.
const std::vector<std::string>& extensions(platform::ImageFormat format);
// True when the file's extension is one of the type's, ignoring letter case.
bool hasExtensionOf(const std::filesystem::path& file, platform::ImageFormat format);

}  // namespace vt::SharedImageType
