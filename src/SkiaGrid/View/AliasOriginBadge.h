// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Model/PBGridItem.h"

namespace vt {

// Whether a file cell shows the small picture of its alias origin: when it has an origin
// that is another file than itself, or one of the two paths cannot be resolved (the badge
// then stays rather than hiding a possibly broken link). Reads the file system.
bool showsAliasOriginBadge(const PBGridItem& item);

}  // namespace vt
