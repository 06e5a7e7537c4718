// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Host/GridCommandServices.h"

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace vt {

// The rename sheet: the message, the informative text, a 280 × 24 text field holding the
// current name (focused, all selected) and the buttons. Window-modal over `window` when there
// is one, application-modal otherwise; returns at once. `answer` gets the text after the
// first button, nothing after any other way of closing.
void showGridRenameSheet(QWidget* window, const GridRenamePrompt& prompt,
                         std::function<void(std::optional<std::string>)> answer);

}  // namespace vt
