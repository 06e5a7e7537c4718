// SPDX-License-Identifier: GPL-3.0-or-later
// Building the panel's rows from one count.
#include "Browser/Filters/DayText.h"
#include "Browser/Filters/FilterOptionCounts.h"
#include "Browser/Filters/FilterState.h"
#include "Browser/Items/CanonicalText.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace vt {

namespace {

// Turns the tallies of one count into the panel's sorted lists. applyOptions gathers the names and
// ratings selected in the current lists, and the helpers then build new rows from the tallies,
// mark those whose value was selected, and sort them before each list is assigned. A list's
// selection has to be read before that list is replaced, because the old rows are its only record.
// A selected value that is absent from the new count gets no row, so its selection is lost and
// does not return with a later rebuild.
template <class Row>
std::set<std::string> selectedNameSet(const std::vector<Row>& rows) {
    std::set<std::string> names;
    for (const Row& row : rows)
        if (row.isSelected) names.insert(row.name);
    return names;
}

// One row per value, selected when its name was selected before (exact text).
template <class Row>
std::vector<Row> namedRows(const FilterOptionCounts::Tally& tally, const std::set<std::string>& selected) {
    std::vector<Row> rows;
    rows.reserve(tally.size());
    for (const auto& [name, count] : tally) {
        Row row{};
        // Each build gives new ids, so a row can be followed across rebuilds only by its name.
        row.id = UUID::random();
        row.name = name;
        row.count = count;
        row.isSelected = selected.count(name) != 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Plain text order: scalar by scalar of the canonically composed names.
template <class Row>
void sortByName(std::vector<Row>& rows) {
    // The composed key is made once per row instead of in each comparison. Comparison is by bytes,
    // so "Zebra" comes before "apple", and names that differ only in composition get equal keys
    // and keep their tally order.
    std::vector<std::pair<std::string, Row>> keyed;
    keyed.reserve(rows.size());
    // std::move is only a cast here. The row is moved inside emplace_back, after the key was made
    // from its name.
    for (Row& row : rows) keyed.emplace_back(canonicallyComposed(row.name), std::move(row));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    rows.clear();
    for (auto& entry : keyed) rows.push_back(std::move(entry.second));
}

template <class Row>
std::vector<Row> sortedByName(const FilterOptionCounts::Tally& tally, const std::set<std::string>& selected) {
    auto rows = namedRows<Row>(tally, selected);
    sortByName(rows);
    return rows;
}

// Matches the exact type name: "JPEG image" gives "doc", while a name not listed here gives no
// icon.
std::optional<std::string> fileTypeIcon(const std::string& name) {
    if (name == "Folder") return "folder";
    if (name == "PNG image" || name == "TIFF image" || name == "JPEG image") return "doc";
    return std::nullopt;
}

}  // namespace

void FilterState::applyOptions(const FilterOptionCounts& counts, bool keepSelection) {
    // The selection as it stands now, so a row selected while the count ran is kept too.
    std::set<std::string> fileTypeNames, createdNames, modifiedNames, orientationNames, aspectNames, modeNames,
        profileNames, labelNames;
    std::set<std::int64_t> selectedRatings;
    // Without keepSelection the sets stay empty, so every new row starts deselected.
    if (keepSelection) {
        fileTypeNames = selectedNameSet(fileTypes_.get());
        createdNames = selectedNameSet(dateCreatedFilters_.get());
        modifiedNames = selectedNameSet(dateModifiedFilters_.get());
        orientationNames = selectedNameSet(orientationFilters_.get());
        aspectNames = selectedNameSet(aspectRatioFilters_.get());
        modeNames = selectedNameSet(colorModeFilters_.get());
        profileNames = selectedNameSet(colorProfileFilters_.get());
        labelNames = selectedNameSet(colorLabelFilters_.get());
        for (const RatingFilter& row : ratingFilters_.get())
            if (row.isSelected) selectedRatings.insert(row.rating);
    }

    auto types = sortedByName<FileTypeFilter>(counts.fileTypes, fileTypeNames);
    for (FileTypeFilter& row : types) row.icon = fileTypeIcon(row.name);
    fileTypes_.set(std::move(types));
    // Orientation rows share the DateFilter type but sort as plain text; dateFilterOrder is meant
    // for day texts.
    orientationFilters_.set(sortedByName<DateFilter>(counts.orientations, orientationNames));
    aspectRatioFilters_.set(sortedByName<AspectRatioFilter>(counts.aspectRatios, aspectNames));
    colorModeFilters_.set(sortedByName<ColorModeFilter>(counts.colorModes, modeNames));
    colorProfileFilters_.set(sortedByName<ColorProfileFilter>(counts.colorProfiles, profileNames));

    auto dateRows = [](const FilterOptionCounts::Tally& tally, const std::set<std::string>& selected) {
        auto rows = namedRows<DateFilter>(tally, selected);
        // Days follow dateFilterOrder instead of the alphabet, and rows it ranks equal keep their
        // tally order.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const DateFilter& a, const DateFilter& b) { return dateFilterOrder(a.name, b.name); });
        return rows;
    };
    dateCreatedFilters_.set(dateRows(counts.dateCreated, createdNames));
    dateModifiedFilters_.set(dateRows(counts.dateModified, modifiedNames));

    // Ratings are matched by number and listed highest first, so 0, 3 and 5 become 5, 3, 0. The
    // brace initializer depends on the field order of RatingFilter.
    std::vector<RatingFilter> ratings;
    for (const auto& [rating, count] : counts.ratings)
        ratings.push_back(RatingFilter{UUID::random(), rating, count, selectedRatings.count(rating) != 0});
    std::stable_sort(ratings.begin(), ratings.end(),
                     [](const RatingFilter& a, const RatingFilter& b) { return a.rating > b.rating; });
    ratingFilters_.set(std::move(ratings));

    auto labels = sortedByName<ColorLabelFilter>(counts.colorLabels, labelNames);
    for (ColorLabelFilter& row : labels) row.color = labelDisplayColor(row.name);
    colorLabelFilters_.set(std::move(labels));
}

}  // namespace vt
