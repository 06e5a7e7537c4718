// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vt {

// The film-engine bakes' reductions of the working raster, one slot for draft edges (below
// 1600) and one for full edges, so that alternating between dragging and settling does not
// reduce again. An entry is found by the source's unique identifier and the exact edge, so a
// new raster never hits. Shared by every view of one class; safe on any thread, and the
// lock is never held while reducing.
class OFXScaledSourceCache {
public:
    static constexpr float kFullEdge = 1600;

    // The cache of the view class `className` (one per class, never destroyed).
    static OFXScaledSourceCache& forClass(const std::string& className);

    // The source reduced to the long edge (the source itself when it is not larger); null
    // only for no source.
    TextureRef reduced(const TextureRef& source, float edge);

    // How many reductions were made (a miss each), for tests.
    std::uint64_t reductionCount() const { return reductions_.load(); }
    void clear();

private:
    struct Slot {
        std::uint32_t sourceID = 0;
        float edge = 0;
        TextureRef image;
    };
    std::mutex mutex_;
    Slot slots_[2];
    std::atomic<std::uint64_t> reductions_{0};
};

}  // namespace vt
