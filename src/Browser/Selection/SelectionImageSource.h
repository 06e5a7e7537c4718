// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/ImageFile.h"

#include <vector>

namespace vt {

// Where the selection looks up images for selected URLs (the folder model).
class SelectionImageSource {
public:
    virtual ~SelectionImageSource() = default;
    virtual const std::vector<ImageFile>& allImages() const = 0;
};

}  // namespace vt
