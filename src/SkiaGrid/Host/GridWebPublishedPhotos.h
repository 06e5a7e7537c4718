// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Host/SkiaGridCoordinator.h"

namespace vt {

class PublishedGalleryStore;

// Gives the grid the photos of the store's public web galleries, read again whenever the
// gallery list changes (publish, withdrawal, republish, galleries from other machines).
// The store must outlive the grid.
void connectWebPublishedPhotos(SkiaGridHostServices& services, PublishedGalleryStore& store);

}  // namespace vt
