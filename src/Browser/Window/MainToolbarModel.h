// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/BrowserItem.h"
#include "Browser/Model/FolderManager.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The rules of the browser window's toolbar that do not need a display: which elements a
// given width keeps, the image counter and the help texts.
namespace main_toolbar {

inline constexpr double kHeight = 54;
inline constexpr double kSideInset = 16;
inline constexpr double kSpacing = 8;
inline constexpr double kNavigationSpacing = 4;
inline constexpr double kDividerHeight = 16;
inline constexpr double kFolderNameLeadingInset = 8;
inline constexpr double kThumbnailControlSpacing = 6;
inline constexpr double kSliderWidth = 100;
inline constexpr double kCounterSpacing = 4;

// The thumbnail-size slider.
inline constexpr double kThumbnailSizeMinimum = 50;
inline constexpr double kThumbnailSizeMaximum = 1024;
inline constexpr double kThumbnailSizeStep = 10;

// What the bar shows at a width (the centre column's, before the side insets).
struct Layout {
    bool showsSubfolderLabel = false;        // w >= 700
    bool showsThumbnailSizeControl = false;  // w >= 820
    bool showsImageCounter = false;          // w >= 470
    bool showsSkippedCount = false;          // w >= 900 (and something was skipped)
    bool compactStatusItems = false;         // w < 600

    static Layout forWidth(double width);
    bool operator==(const Layout&) const = default;
};

// The image counter: "30 / 120 images" in orange while filters hide images, else
// "120 images" in the secondary colour; "· 3 skipped" beside it when the bar is wide enough.
struct ImageCounter {
    std::string text;
    bool isFiltered = false;
    std::optional<std::string> skippedText;
    std::string helpText;
};
ImageCounter imageCounter(const std::vector<BrowserItem>& filteredItems, std::int64_t allImagesCount,
                          const FolderManager::ScanTally& tally, double width);

// The counter's help text: what the number counts and what it leaves out.
std::string imageCounterHelpText(std::int64_t images, std::int64_t folders, std::int64_t sidecars,
                                 std::int64_t others);

std::string subfolderToggleHelpText(bool includeSubfolders);
// `zoomKeys` and `parentKey` are the bound keys as the view prints them ("Ctrl++ / Ctrl+-").
std::string thumbnailSizeHelpText(double thumbnailSize, const std::string& zoomKeys);
std::string parentHelpText(const std::string& parentKey);
// A slider position moved onto the slider's steps of 10 from 50 (at most 1020).
double snappedThumbnailSize(double value);

inline constexpr const char* kShowSubfoldersTitle = "Show Subfolders";
inline constexpr const char* kCheckUpdatesTitle = "Check Updates";
inline constexpr const char* kCheckUpdatesHelpText =
    "Look for a new version now. Updates are also checked every 3 minutes; a newer version is only reported, "
    "never downloaded or installed.";
inline constexpr const char* kClearCacheTitle = "Clear Cache";
const char* logButtonTitle(bool showCacheLog);

}  // namespace main_toolbar

}  // namespace vt
