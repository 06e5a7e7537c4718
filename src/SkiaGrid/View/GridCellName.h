// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Model/PBGridItem.h"

#include <string>

namespace vt {

// The text of a cell's name strip, before it is shortened to fit: a file's name without a
// short extension (the type pill shows it), a folder's name with its entry count when known.
std::string gridCellName(const PBGridItem& item);

}  // namespace vt
