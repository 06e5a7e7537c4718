// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Layout/GridLayout.h"

#include <algorithm>
#include <cmath>

namespace vt {

using namespace gridmetrics;

double clampThumbnailSize(double size) { return std::clamp(size, kMinimumThumbnailSize, kMaximumThumbnailSize); }

// The distance from one cell's edge to the same edge of the next, used both across and down.
double rowPitch(double thumb) { return thumb + kSpacing; }

// Each column is counted with its gap, the last one included. Narrow or negative widths still give
// 1, which keeps later divisions by the column count valid.
std::int64_t columnsForThumb(double boundsWidth, double thumb) {
    const double columns = std::floor((boundsWidth - 2 * kMargin) / rowPitch(thumb));
    return columns < 2 ? 1 : static_cast<std::int64_t>(columns);
}

// Rounds up: 10 items in 4 columns give 13 / 4 = 3 rows, and no items give 0. Columns must be at
// least 1.
std::int64_t rowCount(std::size_t itemCount, std::int64_t columns) {
    const auto count = static_cast<std::int64_t>(itemCount);
    return (count + columns - 1) / columns;
}

// The margin is added once, for the top; the gap counted with the last row serves as the space
// below it.
double contentHeightFor(std::size_t itemCount, std::int64_t columns, double thumb) {
    return double(rowCount(itemCount, columns)) * rowPitch(thumb) + kMargin;
}

// Content of 1000 in a view of 600 scrolls to 400 at most; content shorter than the view stays at
// 0.
double clampScrollOffset(double scroll, double contentHeight, double viewHeight) {
    return std::min(std::max(scroll, 0.0), std::max(contentHeight - viewHeight, 0.0));
}

// Index 7 in 3 columns lands in column 1, row 2. Subtracting the scroll gives view coordinates, so
// cells above the view have a negative y.
GridRect cellRect(std::size_t index, std::int64_t columns, double thumb, double scroll) {
    const auto i = static_cast<std::int64_t>(index);
    const double pitch = rowPitch(thumb);
    return {kMargin + double(i % columns) * pitch, kMargin + double(i / columns) * pitch - scroll, thumb, thumb};
}

std::int64_t indexAtPoint(GridPoint point, std::int64_t columns, double thumb, double scroll,
                          std::size_t itemCount) {
    const double x = point.x - kHitSlop;
    // Negative values must go before the division, as truncation would turn −0.5 into column 0.
    if (x < 0) return -1;
    const double y = point.y + scroll - kHitSlop;
    if (y < 0) return -1;
    const double pitch = rowPitch(thumb);
    const auto column = static_cast<std::int64_t>(std::trunc(x / pitch));
    // Without this check, a point right of the last column would hit the next row's first item:
    // column 4 of 4 in row 0 would give index 4.
    if (column >= columns) return -1;
    const std::int64_t index = column + columns * static_cast<std::int64_t>(std::trunc(y / pitch));
    return index >= 0 && index < static_cast<std::int64_t>(itemCount) ? index : -1;
}

// Keeps the content under the anchor in place by scaling its row by the column ratio: row 6 of 4
// columns becomes row 4 of 6. The result is not clamped.
double anchoredZoomScroll(double anchorY, double oldScroll, double oldThumb, std::int64_t oldColumns, double newThumb,
                          std::int64_t newColumns) {
    return ((anchorY + oldScroll - kMargin) / rowPitch(oldThumb)) * (double(oldColumns) / double(newColumns)) *
               rowPitch(newThumb) +
           kMargin - anchorY;
}

double zoomTargetOffset(std::size_t itemCount, double size, std::int64_t newColumns, double viewHeight,
                        double anchorY, double scroll, double thumb, std::int64_t columns) {
    const double lastView =
        std::max(double(rowCount(itemCount, newColumns)) * rowPitch(size) + kMargin - viewHeight, 0.0);
    const double anchored = std::max(anchoredZoomScroll(anchorY, scroll, thumb, columns, size, newColumns), 0.0);
    // Near the end of the list the anchor gives way, so the view never scrolls past the last row.
    return std::min(lastView, anchored);
}

// The end is exclusive. One extra row is taken above and below: with a pitch of 100 and the view's
// bottom at 1050, endRow is 12, so row 11 is included.
IndexRange visibleRange(std::size_t itemCount, std::int64_t columns, double thumb, double scroll, double viewHeight) {
    const double pitch = rowPitch(thumb);
    const double firstRow = std::max(std::floor((scroll - kMargin) / pitch) - 1, 0.0);
    const double endRow = std::floor((viewHeight + scroll) / pitch) + 2;
    const double count = double(itemCount);
    const double first = std::min(double(columns) * firstRow, count);
    // Using first as the lower bound keeps the range from inverting when the scroll lies past the
    // content.
    const double end = std::clamp(double(columns) * endRow, first, count);
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(end)};
}

// Each limit lies somewhat above the size it returns, so slight enlargement is accepted: 150
// points at scale 2 make 300 pixels and still use 256.
int desiredPixelSize(double thumb, double backingScale) {
    const double pixels = thumb * backingScale;
    if (pixels <= 300) return 256;
    if (pixels <= 640) return 512;
    if (pixels <= 1280) return 1024;
    return 2048;
}

}  // namespace vt
