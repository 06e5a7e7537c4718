// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/PublishSymbols.h"

#include <QPainter>
#include <QSvgRenderer>

namespace vt {

namespace {

// Drawn on a 20-unit grid; "COLOR" is replaced by the tint.
constexpr const char* kCheckmarkCircleFill = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20">
<circle cx="10" cy="10" r="9" fill="COLOR"/>
<path d="M5.6 10.4l3 3 5.8-6.6" fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>
</svg>)";

// As in the other symbols, the body takes the tint and the mark on it stays white whatever colour
// is asked for.
constexpr const char* kExclamationmarkTriangleFill = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20">
<path d="M8.6 2.4a1.6 1.6 0 0 1 2.8 0l7.4 13.2a1.6 1.6 0 0 1-1.4 2.4H2.6a1.6 1.6 0 0 1-1.4-2.4z" fill="COLOR"/>
<rect x="9" y="6.2" width="2" height="6.4" rx="1" fill="#fff"/>
<circle cx="10" cy="15" r="1.15" fill="#fff"/>
</svg>)";

constexpr const char* kXmarkOctagonFill = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20">
<path d="M6.3 1h7.4L19 6.3v7.4L13.7 19H6.3L1 13.7V6.3z" fill="COLOR"/>
<path d="M6.8 6.8l6.4 6.4M13.2 6.8l-6.4 6.4" stroke="#fff" stroke-width="2" stroke-linecap="round"/>
</svg>)";

const char* svgOf(PublishSymbol symbol) {
    switch (symbol) {
        case PublishSymbol::checkmarkCircleFill: return kCheckmarkCircleFill;
        case PublishSymbol::exclamationmarkTriangleFill: return kExclamationmarkTriangleFill;
        case PublishSymbol::xmarkOctagonFill: return kXmarkOctagonFill;
    }
    // Reached only by a value outside the enumerators; the renderer still gets a valid drawing.
    return kCheckmarkCircleFill;
}

}  // namespace

// The views set this text as the object name of their symbol labels, so a change here renames
// those widgets too.
const char* publishSymbolName(PublishSymbol symbol) {
    switch (symbol) {
        case PublishSymbol::checkmarkCircleFill: return "checkmark.circle.fill";
        case PublishSymbol::exclamationmarkTriangleFill: return "exclamationmark.triangle.fill";
        case PublishSymbol::xmarkOctagonFill: return "xmark.octagon.fill";
    }
    return "";
}

QPixmap publishSymbolPixmap(PublishSymbol symbol, const QColor& color, int size, qreal devicePixelRatio) {
    QByteArray svg(svgOf(symbol));
    // HexRgb leaves out the alpha, so a translucent tint is drawn opaque. The colour (52, 199, 89)
    // goes in as "#34c759".
    svg.replace("COLOR", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    // Size 13 at a ratio of 1.5 is 19.5, rounded to 20 pixels. The lower bound of 1 avoids a null
    // pixmap, which could not be painted on.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    // A new pixmap has undefined contents, and the symbols do not cover their corners.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    // Set after the drawing, which therefore works in plain pixels; from here on Qt lays the
    // pixmap out at its size in points.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

}  // namespace vt
