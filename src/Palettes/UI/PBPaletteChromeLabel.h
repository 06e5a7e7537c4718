// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/UI/ElidedLabel.h"

namespace vt {

// A palette's title. It lets clicks through to the title row under it, so pressing on the
// title drags the palette.
class PBPaletteChromeLabel : public platform::ElidedLabel {
    Q_OBJECT
public:
    explicit PBPaletteChromeLabel(const QString& text, QWidget* parent = nullptr)
        : platform::ElidedLabel(text, parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

}  // namespace vt
