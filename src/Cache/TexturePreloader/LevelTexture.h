// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Platform/Image/Picture.h"

namespace vt {

// The picture as the viewer's texture: RGBA8 of the picture's own size, drawn in the cache's
// sRGB colour space with premultiplied alpha, rows of width x 4 bytes. Null when the
// picture is null or cannot be converted.
TextureRef makeLevelTexture(const platform::Picture& picture);

}  // namespace vt
