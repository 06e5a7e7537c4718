// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackSymbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace vt {

namespace {

// 24 × 24 documents; "C" stands for the colour.
const char* svgBody(FeedbackSymbol symbol) {
    // With no default label, a compiler can warn when a new symbol has no case here. A value that
    // matches none gets an empty body and draws nothing.
    switch (symbol) {
    case FeedbackSymbol::message:
        return R"(<path fill="C" d="M12 3.2C6.6 3.2 2.3 6.8 2.3 11.2c0 2.4 1.3 4.6 3.3 6.1L4.7 21l4.2-2.3c1 .3 2 .4 3.1.4 5.4 0 9.7-3.6 9.7-7.9S17.4 3.2 12 3.2z"/>)";
    case FeedbackSymbol::feedbackBubbles:
        // The fainter bubble comes first so that the front one is painted over it. The even-odd
        // rule turns the exclamation mark into a hole through the front bubble.
        return R"(<path fill="C" fill-opacity="0.55" d="M19.4 9.1c.1.4.1.8.1 1.2 0 4.6-4.2 8.4-9.6 8.8 1.4 1.7 3.8 2.8 6.5 2.8.8 0 1.6-.1 2.3-.3l3.4 1.8-.6-3.1c1.6-1.2 2.5-2.8 2.5-4.6 0-2.5-1.8-4.7-4.6-6.6z"/>)"
               R"(<path fill="C" fill-rule="evenodd" d="M9.2 1.5C4.6 1.5.9 4.6.9 8.4c0 2 1 3.8 2.7 5.1L2.9 17l3.6-2c.9.3 1.8.4 2.7.4 4.6 0 8.3-3.1 8.3-6.9S13.8 1.5 9.2 1.5zM8.1 4h2.2v5.6H8.1zM9.2 10.6a1.25 1.25 0 1 1 0 2.5 1.25 1.25 0 0 1 0-2.5z"/>)";
    case FeedbackSymbol::xmark:
        return R"(<path d="M5.5 5.5l13 13M18.5 5.5l-13 13" stroke="C" stroke-width="2.8" stroke-linecap="round" fill="none"/>)";
    case FeedbackSymbol::warning:
        return R"(<path fill="C" fill-rule="evenodd" d="M10.3 3.4a2 2 0 0 1 3.4 0l8.6 15.1a2 2 0 0 1-1.7 3H3.4a2 2 0 0 1-1.7-3zM10.9 8.5h2.2v6.4h-2.2zM12 16.2a1.3 1.3 0 1 1 0 2.6 1.3 1.3 0 0 1 0-2.6z"/>)";
    case FeedbackSymbol::retry:
        return R"(<path d="M19.5 12.5a7.5 7.5 0 1 1-2.2-5.8" stroke="C" stroke-width="2.3" stroke-linecap="round" fill="none"/>)"
               R"(<path fill="C" d="M20.6 2.8v6.6H14z"/>)";
    case FeedbackSymbol::restore:
        return R"(<path d="M9 4.5L4 9.5l5 5" stroke="C" stroke-width="2.3" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)"
               R"(<path d="M4.8 9.5h9.7a5.5 5.5 0 0 1 0 11H10" stroke="C" stroke-width="2.3" stroke-linecap="round" fill="none"/>)";
    case FeedbackSymbol::document:
        return R"(<path d="M6.5 2.5h7.5l5 5v13a1 1 0 0 1-1 1H6.5a1 1 0 0 1-1-1v-17a1 1 0 0 1 1-1z" stroke="C" stroke-width="1.6" stroke-linejoin="round" fill="none"/>)"
               R"(<path d="M14 2.5v5h5" stroke="C" stroke-width="1.6" stroke-linejoin="round" fill="none"/>)";
    case FeedbackSymbol::zippedDocument:
        return R"(<path d="M6.5 2.5h7.5l5 5v13a1 1 0 0 1-1 1H6.5a1 1 0 0 1-1-1v-17a1 1 0 0 1 1-1z" stroke="C" stroke-width="1.6" stroke-linejoin="round" fill="none"/>)"
               R"(<path d="M14 2.5v5h5" stroke="C" stroke-width="1.6" stroke-linejoin="round" fill="none"/>)"
               R"(<path d="M10 4.5h2M12 6.5h2M10 8.5h2M12 10.5h2M10 12.5h2" stroke="C" stroke-width="1.4" fill="none"/>)"
               R"(<rect x="10" y="14.5" width="4" height="4.5" rx="1" fill="C"/>)";
    case FeedbackSymbol::paperclip:
        return R"(<path d="M15.8 7.2l-7 7a1.9 1.9 0 0 0 2.7 2.7l7.3-7.3a3.8 3.8 0 0 0-5.4-5.4l-7.5 7.5a5.7 5.7 0 0 0 8.1 8.1l6.4-6.4" stroke="C" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)";
    case FeedbackSymbol::clipboard:
        return R"(<path d="M8 4.5H6.5a1.5 1.5 0 0 0-1.5 1.5v13.5A1.5 1.5 0 0 0 6.5 21H10M15 4.5h1.5A1.5 1.5 0 0 1 18 6v3" stroke="C" stroke-width="1.6" stroke-linecap="round" fill="none"/>)"
               R"(<rect x="8" y="2.5" width="7" height="4" rx="1.2" fill="C"/>)"
               R"(<path d="M12.5 11.5h6l2.5 2.5v7a.5.5 0 0 1-.5.5h-8a.5.5 0 0 1-.5-.5v-9a.5.5 0 0 1 .5-.5z" stroke="C" stroke-width="1.5" stroke-linejoin="round" fill="none"/>)";
    }
    return "";
}

QByteArray svgDocument(FeedbackSymbol symbol, const QColor& color) {
    QByteArray body(svgBody(symbol));
    // The quotes are part of the search because a bare C is also a curve command in the path data.
    // With orange (255, 159, 10), fill="C" becomes fill="#ff9f0a" while "3.2C6.6" stays as it is.
    // HexRgb leaves out the alpha, which the painter has to apply instead.
    body.replace("\"C\"", ("\"" + color.name(QColor::HexRgb) + "\"").toLatin1());
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\">" + body +
           "</svg>";
}

}  // namespace

void paintFeedbackSymbol(QPainter& painter, FeedbackSymbol symbol, const QColor& color, const QRectF& box) {
    QSvgRenderer renderer(svgDocument(symbol, color));
    painter.save();
    // Multiplied rather than set, so an opacity already on the painter still counts: an alpha of
    // 153 is 0.6, and on a painter at 0.5 it gives 0.3. The save and restore around it keep the
    // change from reaching the caller's later drawing.
    painter.setOpacity(painter.opacity() * color.alphaF());
    // The largest centred square keeps the symbol undistorted. A box 30 wide and 20 high at the
    // origin gives a side of 20, starting at x = 15 - 10 = 5 and y = 0.
    const double side = std::min(box.width(), box.height());
    renderer.render(&painter, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side));
    painter.restore();
}

QIcon feedbackSymbolIcon(FeedbackSymbol symbol, const QColor& color, double points) {
    const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Rounded up so that a fractional ratio never yields too few pixels: 10 points at 1.25 are
    // 12.5, so 13 pixels.
    const int pixels = int(std::ceil(points * ratio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed and copied into the icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFeedbackSymbol(painter, symbol, color, QRectF(0, 0, pixels, pixels));
    }
    // Set only after painting, because a painter on a pixmap with a ratio works in points. At a
    // ratio of 2, the box of 20 pixels would otherwise be drawn 40 pixels wide and run off the
    // edge.
    pixmap.setDevicePixelRatio(ratio);
    return QIcon(pixmap);
}

}  // namespace vt
