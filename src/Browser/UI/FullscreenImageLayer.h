// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Makes every browser window show the full-screen image view over its content while the
// window's showFullscreen state is on (double-click or Space on a photo).
void installFullscreenImageLayer();

}  // namespace vt
