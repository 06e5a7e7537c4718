// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Model/Listing/FolderScanResult.h"

#include <filesystem>
#include <functional>

namespace vt {

// Whether an image has a sidecar file; an empty function answers no.
using SidecarTest = std::function<bool(const std::filesystem::path&)>;

// Lists one folder (hidden files and packages skipped), counting into `tally`. Sidecar
// temporaries left by killed writers are removed on the way.
FolderListing listFolder(const std::filesystem::path& folder, FolderScanTally& tally, const SidecarTest& hasSidecar);
// Lists the images of the whole subtree (hidden files skipped, packages not entered),
// counting every folder into `tally`. Subfolders that cannot be read are skipped.
FolderListing listFolderTree(const std::filesystem::path& folder, FolderScanTally& tally,
                             const SidecarTest& hasSidecar);

}  // namespace vt
