// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Model/GridSelection.h"

#include "SkiaGrid/Model/GridItems.h"

namespace vt {

bool GridSelection::isSelected(const std::string& itemID) const {
    return (primary_ && *primary_ == itemID) || multi_.count(itemID) != 0;
}

std::vector<std::string> GridSelection::selectedItemIDs() const {
    if (!multi_.empty()) return {multi_.begin(), multi_.end()};
    if (primary_) return {*primary_};
    return {};
}

bool GridSelection::prune(const GridItems& items) {
    if (primary_ && !items.contains(*primary_)) primary_.reset();
    bool removed = false;
    for (auto it = multi_.begin(); it != multi_.end();) {
        if (items.contains(*it)) {
            ++it;
        } else {
            it = multi_.erase(it);
            removed = true;
        }
    }
    return removed;
}

}  // namespace vt
