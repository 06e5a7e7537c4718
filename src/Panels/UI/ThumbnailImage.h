// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <QImage>

namespace vt::logpanel {

// A decoded picture as a Qt image (8 bits per sample; 16-bit samples keep their high byte).
// Null for an empty picture or a layout it does not know.
QImage thumbnailImage(const platform::Picture& picture);

}  // namespace vt::logpanel
