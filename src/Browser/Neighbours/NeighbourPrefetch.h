// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/ImageFile.h"

#include <vector>

namespace vt {

class MultiResolutionCache;

// Asks the thumbnail cache for every level of the selected image and of the images just
// before and after it in the folder's list, so that the viewer finds them ready when the
// user moves on. The selected image is found by its id; one that is not listed asks for
// nothing. Any thread (the browser calls it on a utility queue).
void requestNeighbourPrefetch(MultiResolutionCache& cache, const std::vector<ImageFile>& allImages,
                              const ImageFile& selected);

}  // namespace vt
