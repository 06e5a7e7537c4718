// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include <filesystem>
#include <optional>

namespace vt {

// A photo's row brought in line with its file and its xmp sidecar after a change note, or
// nothing when the row still matches both. A changed size or date asks for the record, new
// content also for thumbnails (forgetting the uploaded tiers); a changed sidecar asks for
// record, thumbnails and sidecar and takes the sidecar's "xmp:ModifyDate". An unreadable file
// keeps size, date and fingerprint; a missing or unreadable sidecar has the empty digest.
std::optional<VTSyncStoreLite::AssetRow> realignedAssetRow(const VTSyncStoreLite::AssetRow& row,
                                                           const std::filesystem::path& fileURL,
                                                           const std::optional<std::filesystem::path>& sidecarURL);

}  // namespace vt
