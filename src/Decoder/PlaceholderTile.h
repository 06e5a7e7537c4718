// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <string>

namespace vt {

// The tile shown for a file without a picture of its own: a dark square with a dashed frame
// and the label in its middle. `side` is used as given. Null when drawing fails.
platform::Picture drawPlaceholderTile(const std::string& label, int side);

// The font size the label is drawn at on a tile of `side` pixels.
double placeholderFontSize(const std::string& label, int side);

}  // namespace vt
