// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <optional>

namespace vt {

// The property dictionary of the file's first image (keys in ImagePropertyKeys.h); empty when
// the file cannot be opened or no reader knows it. Read from the headers, nothing decoded.
ValueMap imageProperties(const std::filesystem::path& file);

// When the picture was taken: EXIF DateTimeOriginal, else TIFF DateTime ("yyyy:MM:dd
// HH:mm:ss"), read in the zone of OffsetTimeOriginal ("+HH:MM") when the file gives one and
// in the current zone otherwise. Nothing when neither text parses.
std::optional<Date> captureDate(const ValueMap& properties);

}  // namespace vt
