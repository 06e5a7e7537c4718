// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Neighbours/NeighbourPrefetch.h"

#include "Cache/MultiResolutionCache.h"

#include <algorithm>

namespace vt {

// Finds the selected image in the list and queues all its cache levels, then those of its direct
// neighbours. The selected image passes 1000 as its last argument, the neighbours 500.
void requestNeighbourPrefetch(MultiResolutionCache& cache, const std::vector<ImageFile>& allImages,
                              const ImageFile& selected) {
    const auto found = std::find_if(allImages.begin(), allImages.end(),
                                    [&](const ImageFile& image) { return image.id() == selected.id(); });
    if (found == allImages.end()) return;
    const std::vector<Resolution> levels(allResolutions.begin(), allResolutions.end());
    cache.generateCachesForCurrentImage(selected.url(), levels, Lane::visible, 1000);
    // The two bounds checks keep the iterator steps valid: in A, B, C, selecting A requests only B
    // as a neighbour.
    if (found != allImages.begin()) cache.generateCachesForPreviousImage(std::prev(found)->url(), levels, Lane::visible, 500);
    if (std::next(found) != allImages.end())
        cache.generateCachesForNextImage(std::next(found)->url(), levels, Lane::visible, 500);
}

}  // namespace vt
