// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/BrowserItem.h"
#include "Browser/Sort/GridSortKey.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

class ImageFactsSource;

// What the sort compares of one item, gathered once per item before sorting.
struct GridSortFacts {
    bool isFolder = false;
    std::string name;  // last path component
    std::optional<Date> captureDate;
    std::optional<Date> dateModified;
    std::optional<std::int64_t> fileSize;
    std::optional<std::int64_t> rating;
    std::optional<std::string> label;  // as written in the sidecar
    std::string fileType;              // display name of the type, "Folder" for a folder
    // Collation keys of `name` and `fileType` (localizedStandardSortKey), made with them,
    // so that comparisons never collate.
    std::string nameSortKey;
    std::string fileTypeSortKey;

    // True when the item lacks the key's value (dates and size only).
    bool isMissing(GridSortKey key) const;
    // -1, 0 or +1 by the key's value alone.
    static int compare(const GridSortFacts& a, const GridSortFacts& b, GridSortKey key);
};

// The facts of one item. Image dates and sizes come from what the EXIF reader holds (it never
// reads the file here); a folder's modification date is read from the file system.
GridSortFacts sortFacts(const BrowserItem& item);
GridSortFacts sortFacts(const BrowserItem& item, const ImageFactsSource& imageFacts);

namespace detail {
// The collation key of a file-type name, made once per name for the life of the process.
const std::string& fileTypeCollationKey(const std::string& fileType);
}  // namespace detail

// 0 for no label or an empty one; red 1, yellow 2, green 3, blue 4, purple or violet 5
// (letter case ignored); any other text 6.
int colorLabelRank(const std::optional<std::string>& label);

}  // namespace vt
