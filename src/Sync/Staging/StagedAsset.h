// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vt {

// What one staging run left in the photo's staging folder.
struct StagedAsset {
    UUID assetID;
    std::optional<std::filesystem::path> thumb;              // "thumb.heic", when staged
    std::map<int, std::filesystem::path> thumbTiers;         // long edge -> file staged in this run
    std::optional<std::filesystem::path> proxy;
    int proxyLongEdge = 0;
    bool proxyIsHDR = false;
    // Why a piece that was asked for is missing; reasons joined with " · ".
    std::optional<std::string> emptyReason;
};

}  // namespace vt
