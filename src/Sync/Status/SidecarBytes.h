// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vt {

// The bytes of ".xmp" sidecar text beside the images: sidecars in the ACR naming and files
// whose size cannot be read are not counted. Reads the disk; call it off the main thread.
std::int64_t measureSidecarBytes(const std::vector<std::filesystem::path>& images);

}  // namespace vt
