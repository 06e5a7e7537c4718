// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Filters/ColorLabelFilter.h"
#include "Browser/Filters/AspectRatioFilter.h"
#include "Browser/Filters/ColorModeFilter.h"
#include "Browser/Filters/ColorProfileFilter.h"
#include "Browser/Filters/DateFilter.h"
#include "Browser/Filters/FileTypeFilter.h"
#include "Browser/Filters/RatingFilter.h"
#include "Browser/Filters/SectionFlag.h"
#include "Browser/Items/BrowserItem.h"
#include "Browser/Model/ChangeSignal.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Observable/Published.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vt {

namespace platform {
class UserDefaults;
}

struct FilterOptionCounts;

// The model behind the browser's filter panel: one list of rows per category, each row a
// value that occurs among the open folder's items with how many have it and whether the
// user selected it; and whether each section of the panel is expanded. The panel assigns a
// whole list to change a row's selection. Main thread only.
class FilterState : public std::enable_shared_from_this<FilterState> {
    struct PrivateKey {
        explicit PrivateKey() = default;
    };

public:
    // How long `isUpdating` stays true after a rebuild's rows or a clear were assigned.
    static constexpr double updatingResetDelaySeconds = 0.1;

    static constexpr const char* isFileTypeExpandedKey = "filterPanel.isFileTypeExpanded";
    static constexpr const char* isDateCreatedExpandedKey = "filterPanel.isDateCreatedExpanded";
    static constexpr const char* isDateModifiedExpandedKey = "filterPanel.isDateModifiedExpanded";
    static constexpr const char* isOrientationExpandedKey = "filterPanel.isOrientationExpanded";
    static constexpr const char* isAspectRatioExpandedKey = "filterPanel.isAspectRatioExpanded";
    static constexpr const char* isColorModeExpandedKey = "filterPanel.isColorModeExpanded";
    static constexpr const char* isColorProfileExpandedKey = "filterPanel.isColorProfileExpanded";
    static constexpr const char* isRatingExpandedKey = "filterPanel.isRatingExpanded";
    static constexpr const char* isColorLabelExpandedKey = "filterPanel.isColorLabelExpanded";

    // Nine empty lists; the section flags read and write `defaults`, which must outlive it.
    static std::shared_ptr<FilterState> make(platform::UserDefaults& defaults);
    FilterState(PrivateKey, platform::UserDefaults& defaults);
    FilterState(const FilterState&) = delete;
    FilterState& operator=(const FilterState&) = delete;

    // The rows, one list per category. Every assignment of a list sends `objectWillChange`.
    platform::Published<std::vector<FileTypeFilter>>& fileTypes() { return fileTypes_; }
    platform::Published<std::vector<DateFilter>>& dateCreatedFilters() { return dateCreatedFilters_; }
    platform::Published<std::vector<DateFilter>>& dateModifiedFilters() { return dateModifiedFilters_; }
    platform::Published<std::vector<DateFilter>>& orientationFilters() { return orientationFilters_; }
    platform::Published<std::vector<AspectRatioFilter>>& aspectRatioFilters() { return aspectRatioFilters_; }
    platform::Published<std::vector<ColorModeFilter>>& colorModeFilters() { return colorModeFilters_; }
    platform::Published<std::vector<ColorProfileFilter>>& colorProfileFilters() { return colorProfileFilters_; }
    platform::Published<std::vector<RatingFilter>>& ratingFilters() { return ratingFilters_; }
    platform::Published<std::vector<ColorLabelFilter>>& colorLabelFilters() { return colorLabelFilters_; }
    const platform::Published<std::vector<FileTypeFilter>>& fileTypes() const { return fileTypes_; }
    const platform::Published<std::vector<DateFilter>>& dateCreatedFilters() const { return dateCreatedFilters_; }
    const platform::Published<std::vector<DateFilter>>& dateModifiedFilters() const { return dateModifiedFilters_; }
    const platform::Published<std::vector<DateFilter>>& orientationFilters() const { return orientationFilters_; }
    const platform::Published<std::vector<AspectRatioFilter>>& aspectRatioFilters() const { return aspectRatioFilters_; }
    const platform::Published<std::vector<ColorModeFilter>>& colorModeFilters() const { return colorModeFilters_; }
    const platform::Published<std::vector<ColorProfileFilter>>& colorProfileFilters() const { return colorProfileFilters_; }
    const platform::Published<std::vector<RatingFilter>>& ratingFilters() const { return ratingFilters_; }
    const platform::Published<std::vector<ColorLabelFilter>>& colorLabelFilters() const { return colorLabelFilters_; }

    // Whether the panel's sections show their rows; all expanded unless stored otherwise,
    // except the date-modified section.
    SectionFlag& isFileTypeExpanded() { return isFileTypeExpanded_; }
    SectionFlag& isDateCreatedExpanded() { return isDateCreatedExpanded_; }
    SectionFlag& isDateModifiedExpanded() { return isDateModifiedExpanded_; }
    SectionFlag& isOrientationExpanded() { return isOrientationExpanded_; }
    SectionFlag& isAspectRatioExpanded() { return isAspectRatioExpanded_; }
    SectionFlag& isColorModeExpanded() { return isColorModeExpanded_; }
    SectionFlag& isColorProfileExpanded() { return isColorProfileExpanded_; }
    SectionFlag& isRatingExpanded() { return isRatingExpanded_; }
    SectionFlag& isColorLabelExpanded() { return isColorLabelExpanded_; }

    // True from the start of a rebuild or a clear until 0.1 s after the last lists assigned by
    // one of them.
    bool isUpdating() const { return isUpdating_; }

    // Sent with every assignment of a row list.
    ChangeSignal& objectWillChange() { return objectWillChange_; }
    // Sent each time `isUpdating` is set back to false.
    ChangeSignal& updatingDidEnd() { return updatingDidEnd_; }

    // Deselects every row of every list, assigning all nine lists.
    void clearAll();
    // Rebuilds the nine lists from the items: the facts are derived and counted on a
    // background queue, and the rows are assigned on a later main-queue turn. With
    // `keepSelection`, rows whose value is still there stay selected. Of overlapping
    // rebuilds only the last one asked for assigns its rows.
    void updateOptions(std::vector<BrowserItem> items, bool keepSelection);
    // Builds, sorts and assigns the nine lists from one count. The last step of a rebuild.
    void applyOptions(const FilterOptionCounts& counts, bool keepSelection);

    // Rebuilds asked for so far; a count made for an older one is dropped.
    std::int64_t rebuildGeneration() const { return rebuildGeneration_; }

private:
    void scheduleUpdatingReset();

    platform::Published<std::vector<FileTypeFilter>> fileTypes_;
    platform::Published<std::vector<DateFilter>> dateCreatedFilters_;
    platform::Published<std::vector<DateFilter>> dateModifiedFilters_;
    platform::Published<std::vector<DateFilter>> orientationFilters_;
    platform::Published<std::vector<AspectRatioFilter>> aspectRatioFilters_;
    platform::Published<std::vector<ColorModeFilter>> colorModeFilters_;
    platform::Published<std::vector<ColorProfileFilter>> colorProfileFilters_;
    platform::Published<std::vector<RatingFilter>> ratingFilters_;
    platform::Published<std::vector<ColorLabelFilter>> colorLabelFilters_;

    SectionFlag isFileTypeExpanded_;
    SectionFlag isDateCreatedExpanded_;
    SectionFlag isDateModifiedExpanded_;
    SectionFlag isOrientationExpanded_;
    SectionFlag isAspectRatioExpanded_;
    SectionFlag isColorModeExpanded_;
    SectionFlag isColorProfileExpanded_;
    SectionFlag isRatingExpanded_;
    SectionFlag isColorLabelExpanded_;

    bool isUpdating_ = false;
    std::unique_ptr<platform::DispatchTimer> updatingReset_;
    std::int64_t rebuildGeneration_ = 0;
    ChangeSignal objectWillChange_;
    ChangeSignal updatingDidEnd_;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
