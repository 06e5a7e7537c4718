// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/MainToolbarModel.h"

#include <algorithm>
#include <cmath>

namespace vt::main_toolbar {

// Works out the toolbar's contents from plain values: which elements fit a width, the counter's
// wording, the help texts and the slider's steps. Nothing is stored between calls. The counter
// asks the layout rules whether the skipped count fits and takes its help text from the shared
// builder, so a changed width limit reaches both.
Layout Layout::forWidth(double width) {
    Layout layout;
    layout.showsSubfolderLabel = width >= 700;
    layout.showsThumbnailSizeControl = width >= 820;
    layout.showsImageCounter = width >= 470;
    layout.showsSkippedCount = width >= 900;
    layout.compactStatusItems = width < 600;
    return layout;
}

ImageCounter imageCounter(const std::vector<BrowserItem>& filteredItems, std::int64_t allImagesCount,
                          const FolderManager::ScanTally& tally, double width) {
    // Folders and other items also sit in the filtered list, so only the images are counted before
    // comparing with the image total.
    const auto shown = static_cast<std::int64_t>(
        std::count_if(filteredItems.begin(), filteredItems.end(), [](const BrowserItem& item) { return item.isImage(); }));
    ImageCounter counter;
    // Only a smaller number counts as filtered. With 30 of 120 the text is "30 / 120 images"; with
    // 120 of 120, or 0 of 0, the total stands alone.
    if (shown < allImagesCount) {
        counter.text = std::to_string(shown) + " / " + std::to_string(allImagesCount) + " images";
        counter.isFiltered = true;
    } else {
        counter.text = std::to_string(allImagesCount) + " images";
    }
    // Below a width of 900, or with nothing skipped, skippedText stays without a value rather than
    // becoming an empty string.
    if (Layout::forWidth(width).showsSkippedCount && tally.others > 0)
        counter.skippedText = "· " + std::to_string(tally.others) + " skipped";
    counter.helpText = imageCounterHelpText(allImagesCount, tally.folders, tally.sidecars, tally.others);
    return counter;
}

std::string imageCounterHelpText(std::int64_t images, std::int64_t folders, std::int64_t sidecars,
                                 std::int64_t others) {
    std::string text = std::to_string(images) + " images shown";
    // A zero count leaves its part out, so a folder holding only images gets just the first phrase
    // and the sidebar note.
    if (folders > 0) text += " · " + std::to_string(folders) + " folders (not counted)";
    if (sidecars > 0) text += " · " + std::to_string(sidecars) + " XMP/ACR sidecars";
    if (others > 0) text += " · " + std::to_string(others) + " files that are not images";
    text += "\nThe sidebar counts PHOTOS instead — page documents (PDF, SVG, AI, EPS)";
    text += " excluded, subfolders included — so its number is a different number on purpose.";
    return text;
}

std::string subfolderToggleHelpText(bool includeSubfolders) {
    return includeSubfolders ? "Show Subfolders: showing images from subfolders"
                             : "Show Subfolders: showing only current folder";
}

std::string thumbnailSizeHelpText(double thumbnailSize, const std::string& zoomKeys) {
    // Converted to a whole number with the fraction dropped.
    const auto whole = static_cast<std::int64_t>(thumbnailSize);
    return "Thumbnail size: " + std::to_string(whole) + "px (" + zoomKeys + ")";
}

std::string parentHelpText(const std::string& parentKey) { return "Go to parent folder (" + parentKey + ")"; }

double snappedThumbnailSize(double value) {
    // Clamping first keeps the step count from going negative or past the range.
    const double clamped = std::clamp(value, kThumbnailSizeMinimum, kThumbnailSizeMaximum);
    // Steps are counted from the minimum of 50, not from 0: 87 is 3.7 steps, rounds to 4 and gives
    // 90. A half step goes up, so 55 becomes 60.
    const double steps = std::round((clamped - kThumbnailSizeMinimum) / kThumbnailSizeStep);
    // The top value 1024 is 97.4 steps, which rounds to 97 and gives 1020. The outer minimum
    // matters only if the constants change so that the last step passes the maximum.
    return std::min(kThumbnailSizeMaximum, kThumbnailSizeMinimum + steps * kThumbnailSizeStep);
}

const char* logButtonTitle(bool showCacheLog) { return showCacheLog ? "Hide Log" : "Show Log"; }

}  // namespace vt::main_toolbar
