// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Layout/PBRawLayout.h"

#include <QFont>

#include <cstdint>
#include <functional>
#include <string>

class QPainter;

namespace vt {

// The text and button primitives every panel row is drawn with. Colours are 32-bit ARGB.

// A font of `pixels` view points from the view's typeface, for drawing on `painter`'s device.
QFont pbPanelFont(const QFont& typeface, double pixels, const QPainter& painter);
// The font's size in view points.
double pbFontSize(const QPainter& painter, const QFont& font);
double pbTextWidth(const QPainter& painter, const QFont& font, const std::string& text);

// Draws `text` starting at x (or ending there when right-aligned) on the baseline y.
void pbDrawPanelText(QPainter& painter, const std::string& text, const QFont& font, std::uint32_t color,
                     bool rightAligned, double x, double baseline);
// The text, shortened character by character with "..." until it fits `maxWidth`.
std::string pbElideText(const QPainter& painter, const std::string& text, const QFont& font, double maxWidth);
// A rounded button with its label centred (primary: accent colours; disabled: faded).
void pbDrawPanelButton(QPainter& painter, const PBRawRect& rect, const std::string& label, const QFont& font,
                       bool pressed, bool primary, bool enabled);

// What the panel draws, for a check of its layout: each text's box on the view and, for a
// button's label, the label it was given and the button (a shown text unlike the label was cut).
struct PBPanelTextDrawn {
    std::string text;
    PBRawRect box;
    std::string label;  // a button's whole label; empty for other texts
    PBRawRect button;
};
// Told of every text drawn while set (tests only; drawing is on the main thread).
std::function<void(const PBPanelTextDrawn&)>& pbPanelTextObserver();

// Shapes shared by the rows.
void pbFillRoundRect(QPainter& painter, const PBRawRect& rect, double radius, std::uint32_t color);
void pbStrokeRoundRect(QPainter& painter, const PBRawRect& rect, double radius, std::uint32_t color,
                       double width = 1.0);
void pbFillRect(QPainter& painter, const PBRawRect& rect, std::uint32_t color);

}  // namespace vt
