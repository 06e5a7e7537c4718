// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/Container.h"

#include <memory>

namespace vt {

// The container check that starts every cloud path of shared folders and the originals
// exchange: the library container "iCloud.ostrelapp.plumbrook" when this build's
// entitlements list it, nothing otherwise. It is the one container library sync uses too.
std::shared_ptr<cloud::Container> entitledCloudContainer();

// The database of a shared folder's zone: the private one when the user owns the zone, the
// shared one otherwise; nothing without the entitled container.
std::shared_ptr<cloud::Database> sharedFolderDatabase(bool ownsZone);
std::shared_ptr<cloud::Database> sharedFolderDatabase(const std::shared_ptr<cloud::Container>& container, bool ownsZone);

}  // namespace vt
