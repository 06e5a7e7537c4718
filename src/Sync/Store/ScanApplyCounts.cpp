// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Store/ScanApplyCounts.h"

namespace vt {

// Joins five of the counters into one line, zeros included; folderIsNew and recordsToRecheck are
// left out.
std::string ScanApplyCounts::summary() const {
    return "+" + std::to_string(newCount) + " ~" + std::to_string(content) + " →" + std::to_string(moved) + " xmp" +
           std::to_string(xmp) + " -" + std::to_string(deleted);
}

}  // namespace vt
