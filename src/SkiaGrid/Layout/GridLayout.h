// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Layout/GridGeometry.h"

#include <cstddef>
#include <cstdint>

namespace vt {

// The grid's layout rules: a 12-point margin left and top, a 12-point gutter between square
// cells, rows one cell side plus a gutter apart.
namespace gridmetrics {
inline constexpr double kMargin = 12;
inline constexpr double kSpacing = 12;
// Half a gutter: a cell is hit in its square widened by this on every side.
inline constexpr double kHitSlop = 6;
inline constexpr double kMinimumThumbnailSize = 50;
inline constexpr double kMaximumThumbnailSize = 1024;
inline constexpr double kDefaultThumbnailSize = 280;
// Size changes smaller than this are no change.
inline constexpr double kSizeTolerance = 0.01;
}  // namespace gridmetrics

double clampThumbnailSize(double size);
double rowPitch(double thumb);
// floor((width − 24) / (thumb + 12)); below 2 gives 1.
std::int64_t columnsForThumb(double boundsWidth, double thumb);
std::int64_t rowCount(std::size_t itemCount, std::int64_t columns);
// All rows plus the top margin (12 for no items).
double contentHeightFor(std::size_t itemCount, std::int64_t columns, double thumb);
// Between 0 and the last full view of the content.
double clampScrollOffset(double scroll, double contentHeight, double viewHeight);

GridRect cellRect(std::size_t index, std::int64_t columns, double thumb, double scroll);
// The item under the point, or -1: cells are hit up to 6 points outside their square.
std::int64_t indexAtPoint(GridPoint point, std::int64_t columns, double thumb, double scroll,
                          std::size_t itemCount);

// The scroll offset that keeps the row under `anchorY` under it when the cell side and the
// column count change.
double anchoredZoomScroll(double anchorY, double oldScroll, double oldThumb, std::int64_t oldColumns, double newThumb,
                          std::int64_t newColumns);
// Where an animated zoom to `size` ends: the anchored offset, but no further than the last
// full view of the new layout and never negative.
double zoomTargetOffset(std::size_t itemCount, double size, std::int64_t newColumns, double viewHeight,
                        double anchorY, double scroll, double thumb, std::int64_t columns);

// The items of the rows in view plus one row above and up to two below: [first, end).
struct IndexRange {
    std::size_t first = 0;
    std::size_t end = 0;
    bool operator==(const IndexRange&) const = default;
};
IndexRange visibleRange(std::size_t itemCount, std::int64_t columns, double thumb, double scroll, double viewHeight);

// The standard thumbnail size (256, 512, 1024 or 2048 pixels) for cells of `thumb` points
// on a display of `backingScale` pixels per point.
int desiredPixelSize(double thumb, double backingScale);

}  // namespace vt
