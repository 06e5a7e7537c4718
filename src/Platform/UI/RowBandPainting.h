// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QPainter;
class QRectF;

namespace vt::platform {

// Qt's raster engine hands a fill or image draw of 96 spans or more (a span per covered row,
// up to three where anti-aliased edges cut it) to its global thread pool and sleeps until the
// pool has drawn it. On a machine whose cores are busy those threads wait for a processor,
// and the frame waits with them: 20 to 30 ms for a paint of one millisecond. Clipped to bands
// of this many device rows, few enough where curved anti-aliased edges cut each row several
// times, every draw stays on the painting thread, with the same pixels.
inline constexpr int kRowsPerPaintBand = 16;

// Runs `paint` once per band of device rows covering `area` (in the painter's coordinates),
// with the painter clipped to the band. Each band starts from the painter's pen, brushes,
// font, opacity, hints, composition mode and world transform as they were at the call. Where
// the painter's device transform is more than a whole-pixel scale and offset, `paint` runs
// once, unclipped.
void paintInRowBands(QPainter& painter, const QRectF& area, const std::function<void(QPainter&)>& paint);

}  // namespace vt::platform
