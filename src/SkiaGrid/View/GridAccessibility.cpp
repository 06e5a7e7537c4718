// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/View/GridAccessibility.h"

#include "SkiaGrid/Model/GridSelection.h"
#include "SkiaGrid/View/GridViewCore.h"

#include <vector>

namespace vt {

// Answers accessibility queries from the grid's state and its items without changing either: which
// cells to expose, what each is called, what facts it carries and whether it is selected. A null
// item yields an empty label, no value and not selected. The range is empty until there are items,
// columns and a positive row pitch, since the row arithmetic needs them.
IndexRange axVisibleRange(const GridViewCore& view) {
    const std::size_t count = view.items().size();
    if (count == 0 || view.columns() <= 0 || view.rowPitch() <= 0) return {};
    return visibleRange(count, view.columns(), view.thumbnailSize(), view.scrollOffset(), view.viewHeight());
}

std::string axLabelForItem(const PBGridItem* item) {
    if (!item) return {};
    if (item->isFolder) return "Folder " + item->name;
    return item->name;
}

std::optional<std::string> axValueForItem(const PBGridItem* item) {
    if (!item) return std::nullopt;
    std::vector<std::string> parts;
    if (item->isFolder) {
        // A negative count means it is not known and is left out, while 0 still reads "0 items".
        if (item->subCount >= 0) parts.push_back(std::to_string(item->subCount) + " items");
        if (item->isSharedFolder) parts.emplace_back("shared");
    } else {
        if (!item->fileType.empty()) parts.push_back(item->fileType);
        if (item->rating > 0) parts.push_back(std::to_string(item->rating) + " stars");
        if (item->hasEdits) parts.emplace_back("edited");
        if (item->isAlias) parts.emplace_back("alias");
        if (item->isHDR) parts.emplace_back("HDR");
        if (item->isWebPublished) parts.emplace_back("published online");
        if (item->isOriginalMissing) parts.emplace_back("original not on this device");
    }
    if (parts.empty()) return std::nullopt;
    std::string value = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) value += ", " + parts[i];
    return value;
}

bool axIsSelected(const GridSelection& selection, const PBGridItem* item) {
    if (!item) return false;
    // The primary selection is ignored here: with b primary and only a in the multi-selection, b
    // reports false.
    if (!selection.multi().empty()) return selection.multi().count(item->itemID) != 0;
    return selection.primary() == item->itemID;
}

}  // namespace vt
