// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace vt {

// The feedback palette's and chat button's pictograms, drawn from small SVG documents of our
// own in any colour.
enum class FeedbackSymbol {
    message,          // the chat button's speech bubble
    feedbackBubbles,  // the introduction's two bubbles with an exclamation mark
    xmark,
    warning,          // exclamation mark in a triangle
    retry,            // clockwise arrow
    restore,          // arrow turning back to the left
    document,
    zippedDocument,
    paperclip,
    clipboard,
};

// Draws the symbol fitted into `box`; the colour's alpha is its opacity.
void paintFeedbackSymbol(QPainter& painter, FeedbackSymbol symbol, const QColor& color, const QRectF& box);
// An icon of the symbol at `points` (square), sharp at the screen's pixel ratio.
QIcon feedbackSymbolIcon(FeedbackSymbol symbol, const QColor& color, double points);

}  // namespace vt
