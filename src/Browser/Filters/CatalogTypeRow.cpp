// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Filters/CatalogTypeRow.h"

namespace vt {

// Makes a row that starts selected only if the earlier selection holds its name as true; a name
// not seen before starts unselected.
FileTypeFilter makeCatalogTypeRow(const std::string& name, std::int64_t count,
                                  const std::map<std::string, bool>& previousSelection) {
    const auto previous = previousSelection.find(name);
    return FileTypeFilter{UUID::random(), name, count, previous != previousSelection.end() && previous->second,
                          std::nullopt};
}

}  // namespace vt
