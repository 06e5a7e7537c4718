// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace vt {

// The displayed (width, height) of an image from its property dictionary
// (platform::ExifReader::imageProperties): the stored size, swapped when the orientation
// turns it by an odd number of quarter turns. With an image URL, the orientation stored in
// the image's sidecar replaces the file's. Missing sizes count as 0, a missing orientation
// as 1.
std::pair<std::int64_t, std::int64_t> pixelSizeFromImageProperties(const ValueMap& properties,
                                                                   const std::optional<std::filesystem::path>& imageURL);

}  // namespace vt
