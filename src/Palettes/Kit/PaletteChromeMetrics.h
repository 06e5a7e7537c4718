// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt::chromeMetrics {

// The chrome above a palette's content, top to bottom: drag header, hairline, title row,
// hairline. Sizes in points.
inline constexpr double headerHeight = 10;
inline constexpr double separatorHeight = 1;
inline constexpr double titleRowHeight = 23;
inline constexpr double height = headerHeight + separatorHeight + titleRowHeight + separatorHeight;

inline constexpr double closeButtonSize = 10;
inline constexpr double closeButtonLeading = 4;
inline constexpr double dragStripGapAfterCloseButton = 5;
inline constexpr double dragStripTrailing = 4;
inline constexpr double titleLeading = 8;
inline constexpr double optionsButtonWidth = 22;
inline constexpr double optionsButtonHeight = 15;
inline constexpr double optionsButtonTrailing = 6;
inline constexpr double optionsButtonGapAfterTitle = 4;
inline constexpr double gripSize = 15;
inline constexpr double cornerRadius = 9;

}  // namespace vt::chromeMetrics
