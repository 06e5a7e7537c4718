// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Image/Picture.h"

#include <functional>
#include <optional>
#include <string>

namespace vt {

// What a thumbnail of the edit view's current develop is made from.
struct PBDevelopedThumbnailJob {
    TextureRef raster;  // the working raster at full size
    int longEdge = 0;
    PBAdjustValues values;
    bool preserveHighlights = true;
    std::optional<std::string> plugin;  // only while the film look is on
    ValueMap params;
};

// The raster reduced to the long edge, developed, with the film-engine plug-in of the
// process's host applied (a failing plug-in is logged and the plain develop used), as an
// 8-bit sRGB RGBA picture. Null on failure.
platform::Picture pbDevelopedThumbnail(const PBDevelopedThumbnailJob& job,
                                       const std::function<void(const std::string&)>& log);

}  // namespace vt
