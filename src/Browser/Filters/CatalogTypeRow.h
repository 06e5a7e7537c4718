// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Filters/FileTypeFilter.h"

#include <cstdint>
#include <map>
#include <string>

namespace vt {

// One file-type row of the library catalogue: a new id, no icon, and selected when the
// catalogue's rows before the rebuild had the name selected.
FileTypeFilter makeCatalogTypeRow(const std::string& name, std::int64_t count,
                                  const std::map<std::string, bool>& previousSelection);

}  // namespace vt
