// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Opening a location keeps the first visible document window and closes the other visible
// ones. Floating tool panels belong to no document and stay open.
void closeExtraVisibleWindows();

}  // namespace vt
