// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Filters/FilterFacts.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vt {

// One counting pass over the facts of a list of items: per category, how many items have
// each value. A value no item has is absent, so every count is at least 1.
struct FilterOptionCounts {
    using Tally = std::unordered_map<std::string, std::int64_t>;

    Tally fileTypes;
    Tally dateCreated;   // by day text
    Tally dateModified;  // by day text
    Tally orientations;
    Tally aspectRatios;
    Tally colorModes;
    Tally colorProfiles;
    std::unordered_map<std::int64_t, std::int64_t> ratings;
    Tally colorLabels;

    // Every item counts under its file type, folders included; folders count nowhere else.
    // Day texts are taken against `now`, one instant for the whole pass.
    static FilterOptionCounts count(const std::vector<FilterFacts>& facts, Date now);
    // Counts one item more, as `count` does, so that a pass over a large folder need not keep
    // every item's facts.
    void add(const FilterFacts& item, Date now);
};

}  // namespace vt
