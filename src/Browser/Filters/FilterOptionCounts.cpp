// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Filters/FilterOptionCounts.h"

#include "Browser/Filters/DayText.h"

namespace vt {

FilterOptionCounts FilterOptionCounts::count(const std::vector<FilterFacts>& facts, Date now) {
    FilterOptionCounts counts;
    auto add = [](Tally& tally, const std::optional<std::string>& value) {
        if (value) ++tally[*value];
    };
    for (const FilterFacts& item : facts) {
        ++counts.fileTypes[item.fileTypeName];
        if (item.isFolder) continue;
        if (item.rating) ++counts.ratings[*item.rating];
        if (item.label && !item.label->empty()) ++counts.colorLabels[*item.label];
        add(counts.orientations, item.orientation);
        add(counts.aspectRatios, item.aspectRatio);
        add(counts.colorModes, item.colorMode);
        add(counts.colorProfiles, item.colorProfile);
        if (item.dateCreated) ++counts.dateCreated[dayText(*item.dateCreated, now)];
        if (item.dateModified) ++counts.dateModified[dayText(*item.dateModified, now)];
    }
    return counts;
}

}  // namespace vt
