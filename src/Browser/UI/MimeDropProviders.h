// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Window/DropTargetModifier.h"

#include <vector>

class QMimeData;

namespace vt {

// The dragged items of a Qt drop as providers: one per URL, in drag order, each registered
// as a file URL (and under the internal marker when the drag carries it); without URLs, one
// provider of plain text. The data is copied, so the providers outlive the drop event.
std::vector<DropItemProvider> dropProviders(const QMimeData& mime);

}  // namespace vt
