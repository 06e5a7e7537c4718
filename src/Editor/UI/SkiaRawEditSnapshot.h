// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <functional>

namespace vt {

class PBSkiaRawEditView;

// The own-engine view's current develop settings rendered at the given long edge (sRGB,
// 8-bit) and handed to the completion on the main queue; a null picture when the long edge
// is not positive, the full-resolution image has not arrived or developing failed.
void developedSnapshotOfSkiaView(PBSkiaRawEditView& view, int longEdge, std::function<void(platform::Picture)> completion);

}  // namespace vt
