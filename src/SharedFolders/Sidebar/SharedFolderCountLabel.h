// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Catalog/SharedFolderEntry.h"

#include <string>

namespace vt {

// The photo count of a shared or device folder as its sidebar row shows it: the announced
// count while no photo is listed yet, "downloaded/total" while previews are still arriving
// ("12/40"), the total alone once all are here. Plain decimal, no grouping.
std::string sharedFolderCountLabel(const SharedFolderEntry& entry);

}  // namespace vt
