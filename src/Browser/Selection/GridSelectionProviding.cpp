// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Selection/GridSelectionProviding.h"

namespace vt {

// Holds the one process-wide weak pointer, which callers read or replace through the reference.
std::weak_ptr<GridSelectionProviding>& activeGridSelectionProvider() {
    static std::weak_ptr<GridSelectionProviding> provider;
    return provider;
}

}  // namespace vt
