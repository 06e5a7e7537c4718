// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/Container.h"
// entitledCloudContainer(): the container check every cloud path of shared folders and the
// originals exchange starts from, kept beside the library container it answers.
#include "Sync/Engine/LibraryContainer.h"

#include <memory>

namespace vt {

// The database of a shared folder's zone: the private one when the user owns the zone, the
// shared one otherwise; nothing without the entitled container.
std::shared_ptr<cloud::Database> sharedFolderDatabase(bool ownsZone);
std::shared_ptr<cloud::Database> sharedFolderDatabase(const std::shared_ptr<cloud::Container>& container, bool ownsZone);

}  // namespace vt
