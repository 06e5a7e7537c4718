// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCursor>

namespace vt {

// The viewer's zoom cursors: a magnifier with a plus, or with a minus while Option (Alt) is
// held. The platform has no zoom cursors of its own, so they are drawn once here.
QCursor fullscreenZoomCursor(bool zoomOut);

}  // namespace vt
