// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/BrowserItem.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vt {

class FilterState;
class ImageFactsSource;

// The selected rows of the nine filter categories, copied on the main thread when a filter
// pass starts, so that the matcher on the metadata queue never reads the panel's lists.
// Names are kept canonically composed (labels also lower-cased) for the comparisons.
struct FilterSelection {
    std::vector<std::string> fileTypes;
    std::vector<std::string> datesCreated;
    std::vector<std::string> datesModified;
    std::vector<std::string> orientations;
    std::vector<std::string> aspectRatios;
    std::vector<std::string> colorModes;
    std::vector<std::string> colorProfiles;
    std::vector<std::int64_t> ratings;
    std::vector<std::string> colorLabels;

    // The rows selected in `state` now. Main thread.
    static FilterSelection of(const FilterState& state);

    // True when no category has a selected row.
    bool isEmpty() const;

    // Whether the item passes every category with a selected row, matching any one selected
    // row within each. Folders pass every category but the file type, where only a selected
    // "Folder" row lets them through. Image facts come from `facts` and the item's own XMP;
    // day texts are taken against `now`. Any thread.
    bool admits(const BrowserItem& item, Date now, ImageFactsSource& facts) const;
};

}  // namespace vt
