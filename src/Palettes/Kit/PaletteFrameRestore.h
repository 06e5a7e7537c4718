// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Kit/PBPaletteResize.h"
#include "Platform/Foundation/Rect.h"

namespace vt {

// The frame a palette of `currentSize` takes from its saved frame (origin bottom left): the
// saved top-left corner, and the saved size only along the axes the palette can be resized
// (never below its minimum). A fixed-size palette keeps the size its content asks for now.
platform::Rect restoredPaletteFrame(const platform::Rect& saved, platform::Size currentSize, PBPaletteResize axes,
                                    platform::Size minimumSize);

}  // namespace vt
