// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Film/OFXScaledSourceCache.h"

#include "Develop/Geometry/ImageGeometry.h"
#include "Platform/Dispatch/NoDestructor.h"

#include <map>
#include <memory>

namespace vt {

// Keeps the latest reduction for draft edges and the latest for full edges, in one cache per class
// name. forClass creates a cache under its own static lock and returns a reference that stays
// valid, as entries are held by pointer and not removed. Lookup and storing in reduced are two
// separate locked steps around the unlocked scaling.
OFXScaledSourceCache& OFXScaledSourceCache::forClass(const std::string& className) {
    static platform::detail::NoDestructor<std::mutex> mutex;
    static platform::detail::NoDestructor<std::map<std::string, std::unique_ptr<OFXScaledSourceCache>>> caches;
    std::lock_guard lock(*mutex);
    auto& cache = (*caches)[className];
    if (!cache) cache = std::make_unique<OFXScaledSourceCache>();
    return *cache;
}

TextureRef OFXScaledSourceCache::reduced(const TextureRef& source, float edge) {
    if (!source) return nullptr;
    const std::uint32_t id = source->uniqueID();
    {
        std::lock_guard lock(mutex_);
        for (const Slot& slot : slots_)
            if (slot.image && slot.sourceID == id && slot.edge == edge) return slot.image;
    }
    // Two threads that miss together both reduce; each returns its own image, and the later store
    // stays in the slot.
    TextureRef image = pbDownscaleToLongEdge(source, edge);
    ++reductions_;
    if (!image) return nullptr;
    TextureRef previous;
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[edge < kFullEdge ? 0 : 1];
        previous = std::move(slot.image);
        slot = {id, edge, image};
    }
    // The old reduction is released outside the lock.
    return image;
}

void OFXScaledSourceCache::clear() {
    // Declared before the lock and so destroyed after it: the old images are released once the
    // mutex is free.
    Slot old[2];
    std::lock_guard lock(mutex_);
    for (int i = 0; i < 2; ++i) std::swap(old[i], slots_[i]);
}

}  // namespace vt
