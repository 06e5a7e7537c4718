// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Where a new palette goes in the area next to its editor window.
enum class PBPaletteAnchor { topLeft, topRight, bottomCenter };

}  // namespace vt
