// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/UI/SystemFont.h"

#include <algorithm>
#include <cmath>

namespace vt::platform {

// Sets the size in whole pixels, at least one, because Qt refuses a pixel size of zero or less.
QFont systemFont(double size, QFont::Weight weight) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(weight);
    return font;
}

}  // namespace vt::platform
