// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <filesystem>
#include <optional>

namespace vt {

// The preview a camera RAW file carries, upright and reduced by the decoder to at most
// max(pixelSize, 64) on its long side; nothing when the file has none. Any thread.
std::optional<platform::Picture> embeddedRawPreview(const std::filesystem::path& url, int pixelSize);

}  // namespace vt
