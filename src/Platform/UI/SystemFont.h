// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

namespace vt::platform {

// The face that stands for the desktop's system font in views that draw their own look:
// DejaVu Sans, installed with the app (any sans face when it is missing). `size` is in the
// views' points (one per logical pixel), like every other measure of a layout, so text keeps
// its proportions to the controls whatever DPI the screen reports.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal);

}  // namespace vt::platform
