// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Filters/FilterOptionCounts.h"

#include "Browser/Filters/DayText.h"

namespace vt {

// Sums a list of items into one map per category by handing each to `add`, which can also be
// called directly to count item by item. Values an item lacks are skipped.
FilterOptionCounts FilterOptionCounts::count(const std::vector<FilterFacts>& facts, Date now) {
    FilterOptionCounts counts;
    for (const FilterFacts& item : facts) counts.add(item, now);
    return counts;
}

void FilterOptionCounts::add(const FilterFacts& item, Date now) {
    auto add = [](Tally& tally, const std::optional<std::string>& value) {
        // A value seen for the first time starts at 0 and becomes 1.
        if (value) ++tally[*value];
    };
    ++fileTypes[item.fileTypeName];
    if (item.isFolder) return;
    if (item.rating) ++ratings[*item.rating];
    if (item.label && !item.label->empty()) ++colorLabels[*item.label];
    add(orientations, item.orientation);
    add(aspectRatios, item.aspectRatio);
    add(colorModes, item.colorMode);
    add(colorProfiles, item.colorProfile);
    // Dates are grouped by day text, so two times on one local day share a count.
    if (item.dateCreated) ++dateCreated[dayText(*item.dateCreated, now)];
    if (item.dateModified) ++dateModified[dayText(*item.dateModified, now)];
}

}  // namespace vt
