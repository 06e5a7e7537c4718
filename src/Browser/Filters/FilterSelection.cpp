// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Filters/FilterSelection.h"

#include "Browser/Filters/DayText.h"
#include "Browser/Filters/FilterFacts.h"
#include "Browser/Filters/FilterState.h"
#include "Browser/Items/CanonicalText.h"
#include "Browser/Items/CaseMapping.h"
#include "Browser/Items/FileTypeDisplayName.h"
#include "Browser/Items/PathText.h"
#include "Browser/Neighbours/ImageFactsSource.h"

#include <algorithm>

namespace vt {

namespace {

// Copies the names of the selected filter rows and tests browser items against them. Row names are
// stored in composed Unicode form and an item's text is composed before the comparison, so two
// spellings of the same accented name match. Within a category one matching row is enough, while
// each category with a selection must match; an empty list sets no condition. The tests run from
// cheap to costly, and the first failure ends them.
template <class Row>
std::vector<std::string> selectedNames(const std::vector<Row>& rows) {
    std::vector<std::string> names;
    for (const Row& row : rows)
        if (row.isSelected) names.push_back(canonicallyComposed(row.name));
    return names;
}

// Expects `names` to be composed already, as only `text` is converted here.
bool contains(const std::vector<std::string>& names, const std::string& text) {
    if (names.empty()) return false;
    const std::string composed = canonicallyComposed(text);
    return std::find(names.begin(), names.end(), composed) != names.end();
}

}  // namespace

FilterSelection FilterSelection::of(const FilterState& state) {
    FilterSelection selection;
    selection.fileTypes = selectedNames(state.fileTypes().get());
    selection.datesCreated = selectedNames(state.dateCreatedFilters().get());
    selection.datesModified = selectedNames(state.dateModifiedFilters().get());
    selection.orientations = selectedNames(state.orientationFilters().get());
    selection.aspectRatios = selectedNames(state.aspectRatioFilters().get());
    selection.colorModes = selectedNames(state.colorModeFilters().get());
    selection.colorProfiles = selectedNames(state.colorProfileFilters().get());
    for (const RatingFilter& row : state.ratingFilters().get())
        if (row.isSelected) selection.ratings.push_back(row.rating);
    // Labels are also lower-cased, here and in `admits`, so a selected "Red" row lets through an
    // image labelled "red".
    for (const ColorLabelFilter& row : state.colorLabelFilters().get())
        if (row.isSelected) selection.colorLabels.push_back(canonicallyComposed(lowercased(row.name)));
    return selection;
}

bool FilterSelection::isEmpty() const {
    return fileTypes.empty() && datesCreated.empty() && datesModified.empty() && orientations.empty() &&
           aspectRatios.empty() && colorModes.empty() && colorProfiles.empty() && ratings.empty() &&
           colorLabels.empty();
}

bool FilterSelection::admits(const BrowserItem& item, Date now, ImageFactsSource& facts) const {
    const ImageFile* image = item.imageFile();
    // A folder is judged by file type alone: selecting a rating does not hide it, but selecting
    // only image types does.
    if (!image) return fileTypes.empty() || contains(fileTypes, "Folder");

    // Tests that need no file first, so the EXIF reader only sees the images they keep.
    if (!fileTypes.empty() && !contains(fileTypes, fileTypeDisplayName(pathExtension(image->url())))) return false;
    const XMPMetadata* xmp = image->xmpMetadata ? &*image->xmpMetadata : nullptr;
    if (!ratings.empty()) {
        const auto rating = filterRating(xmp);
        // An image whose basic section lacks a rating counts as 0 and passes a selected 0 row. One
        // without that section has no rating and fails even there.
        if (!rating || std::find(ratings.begin(), ratings.end(), *rating) == ratings.end()) return false;
    }
    if (!colorLabels.empty()) {
        // An empty label is kept here, as stored: it simply equals no row's name.
        if (!xmp || !xmp->basic || !xmp->basic->label) return false;
        if (!contains(colorLabels, lowercased(*xmp->basic->label))) return false;
    }

    const bool needsDates = !datesCreated.empty() || !datesModified.empty();
    const bool needsSize = !orientations.empty() || !aspectRatios.empty();
    // The last exit before the metadata is requested: with none of these six categories selected,
    // the image has passed.
    if (!needsDates && !needsSize && colorModes.empty() && colorProfiles.empty()) return true;
    const auto metadata = facts.exifMetadata(image->url());
    // At least one remaining category is selected, and without metadata it cannot match.
    if (!metadata) return false;
    // The day text is worked out against the caller's `now`, so a selected "Today" means the local
    // day of that instant.
    if (!datesCreated.empty() &&
        (!metadata->dateCreated || !contains(datesCreated, dayText(*metadata->dateCreated, now))))
        return false;
    if (!datesModified.empty() &&
        (!metadata->dateModified || !contains(datesModified, dayText(*metadata->dateModified, now))))
        return false;
    if (needsSize) {
        // Requested only for these two categories, whose labels both depend on it: a quarter turn
        // makes a 3:2 image 2:3.
        const auto sidecarOrientation = facts.sidecarOrientation(image->url());
        if (!orientations.empty() && !contains(orientations, metadata->orientationLabel(sidecarOrientation)))
            return false;
        if (!aspectRatios.empty() && !contains(aspectRatios, metadata->aspectRatioLabel(sidecarOrientation)))
            return false;
    }
    if (!colorModes.empty() && !contains(colorModes, metadata->colorModeLabel())) return false;
    // Goes through the same naming as the rows, so an image with "sRGB IEC61966-2.1" matches the
    // row "sRGB".
    if (!colorProfiles.empty() && !contains(colorProfiles, colorProfileName(*metadata))) return false;
    return true;
}

}  // namespace vt
