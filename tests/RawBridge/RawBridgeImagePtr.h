// SPDX-License-Identifier: GPL-3.0-or-later
// An owning pointer to the bridge's decoded image, shared by the decode tests.
#pragma once

#include "RawBridge/RawBridge.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace vt::test {

struct RawBridgeImageDeleter {
    void operator()(RawBridgeImage* image) const { rawbridge_free_image(image); }
};
using RawBridgeImagePtr = std::unique_ptr<RawBridgeImage, RawBridgeImageDeleter>;

inline RawBridgeImagePtr rawDecode(const std::filesystem::path& path, int32_t halfSize = 0) {
    return RawBridgeImagePtr(rawbridge_decode(path.c_str(), halfSize));
}

}  // namespace vt::test
