// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Activity/SyncActivityValues.h"
#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vt::syncactivity {

// At most this many outbox photos are read per refresh.
inline constexpr std::int64_t kOutboxReadLimit = 500;

// The words of a pending mask: "metadata", "thumb", "preview" joined by "+" (a sidecar alone
// has no word).
std::string pendingParts(std::int64_t mask);

// Fills `out` step by step (counts, then the outbox rows) so that a failing read keeps what
// came before it. On the store's queue.
StoreResult<void> readOutbox(VTSyncStoreLite& store, SyncOutboxRead& out);

// The sync state of one photo, or nothing when the store does not know it.
StoreResult<std::optional<SyncPhotoState>> lookUpPhotoState(VTSyncStoreLite& store, const std::string& directory,
                                                            const std::filesystem::path& photo);

}  // namespace vt::syncactivity
