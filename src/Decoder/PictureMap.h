// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <map>

namespace vt {

// Pictures of one source by pixel size (the long side); a size without a picture has no
// entry. Decoders and renderers deliver several sizes from one decode in this form.
using PictureMap = std::map<int, platform::Picture>;

}  // namespace vt
