// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Core/StorageEstimate.h"

#include <string>
#include <vector>

namespace vt {

// "In iCloud: …" of the library's storage estimate.
std::string storageUsageLine(const StorageEstimate& estimate);
// Enrolled counts, originals, the usage line and the local database, in that order.
std::vector<std::string> storageEstimateLines(const StorageEstimate& estimate);

}  // namespace vt
