// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace vt::platform {

// A tooltip that shows `text` literally: Qt renders a tooltip that looks like HTML as
// HTML, so text from elsewhere (titles, links) goes in escaped inside explicit rich text.
QString plainTextToolTip(const QString& text);

}  // namespace vt::platform
