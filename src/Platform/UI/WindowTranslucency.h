// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt::platform {

// Whether top-level windows can show translucent pixels. On X11 that needs a compositing
// manager; without one the transparent parts of a window come out black, so views fall
// back to an opaque look. Other platforms always composite. Main thread only.
bool windowTranslucencyAvailable();

}  // namespace vt::platform
