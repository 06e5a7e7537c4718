// SPDX-License-Identifier: GPL-3.0-or-later
// The pending-work bits of a sync-state row, as the library sync core's .cpp files name them.
#pragma once

#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include <cstdint>

namespace vt::pending_bits {

inline constexpr std::int64_t kRecordBit = VTSyncStoreLite::Pending::record;
inline constexpr std::int64_t kThumbBit = VTSyncStoreLite::Pending::thumb;
inline constexpr std::int64_t kProxyBit = VTSyncStoreLite::Pending::proxy;
inline constexpr std::int64_t kXMPBit = VTSyncStoreLite::Pending::xmp;

}  // namespace vt::pending_bits
