// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Host/GridWebPublishedPhotos.h"

#include "Publish/Store/PublishedGalleryStore.h"

namespace vt {

// Fills in two grid services: one reads the store's current photos, the other subscribes to its
// entries and calls back without passing the new value on.
void connectWebPublishedPhotos(SkiaGridHostServices& services, PublishedGalleryStore& store) {
    services.webPublishedPhotos = [&store] { return store.webPublishedPhotos(); };
    services.watchWebPublishedPhotos = [&store](std::function<void()> changed) {
        return store.entries.subscribe([changed = std::move(changed)](const auto&) { changed(); });
    };
}

}  // namespace vt
