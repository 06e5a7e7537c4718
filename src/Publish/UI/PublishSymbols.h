// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPixmap>

namespace vt {

// The few system symbols the publish sheet draws, bundled as SVG and tinted on request.
enum class PublishSymbol { checkmarkCircleFill, exclamationmarkTriangleFill, xmarkOctagonFill };

// The symbol's name in the system symbol set ("checkmark.circle.fill", …).
const char* publishSymbolName(PublishSymbol symbol);
// The symbol drawn `size` points square in `color`, at the screen's pixel ratio.
QPixmap publishSymbolPixmap(PublishSymbol symbol, const QColor& color, int size, qreal devicePixelRatio = 1);

}  // namespace vt
