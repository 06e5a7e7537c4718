// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/ImageFile.h"
#include "Platform/Observable/Published.h"

#include <functional>
#include <vector>

namespace vt {

// Where the selection looks up images for selected URLs (the folder model).
class SelectionImageSource {
public:
    virtual ~SelectionImageSource() = default;
    virtual const std::vector<ImageFile>& allImages() const = 0;
    // Calls `changed` (main thread) each time the list is assigned anew, for as long as the
    // subscription lives; a source whose list never changes need not.
    virtual platform::Subscription subscribeToImages(std::function<void()> changed) {
        (void)changed;
        return {};
    }
};

}  // namespace vt
