// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/UI/PanelText.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

namespace vt {

namespace {

// Draws the panel's texts, buttons and rectangles with a QPainter and tells an optional observer
// where each text lands. Right alignment, shortening and centring all measure with the font's
// metrics on the painter's own device, so the widths they compute agree with each other. A button
// is filled first, then its label is shortened, measured and handed to pbDrawPanelText. The
// painter's pen, brush and font stay changed afterwards, so a caller that needs them back has to
// save and restore the painter.
QRectF panelRect(const PBRawRect& r) { return QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top); }
QColor panelColor(std::uint32_t argb) { return QColor::fromRgba(argb); }

// Drops the last whole UTF-8 character.
void popCharacter(std::string& text) {
    // Bytes of the form 10xxxxxx continue a character, so removal goes on until the byte that
    // starts it is gone. For C3 A9, A9 is dropped and the loop goes on, then C3 is dropped and it
    // stops.
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

// The text's ink box around its baseline, as the font lays it out.
PBRawRect textBox(const QPainter& painter, const QFont& font, const std::string& text, double x, double baseline) {
    // The height comes from the font's ascent and descent, so texts of one font get boxes of equal
    // height whatever their letters.
    QFontMetricsF metrics(font, painter.device());
    const double width = metrics.horizontalAdvance(QString::fromStdString(text));
    return {float(x), float(baseline - metrics.ascent()), float(x + width), float(baseline + metrics.descent())};
}

}  // namespace

// Returns a reference to the one shared function, so assigning to the result installs an observer
// and assigning an empty function removes it.
std::function<void(const PBPanelTextDrawn&)>& pbPanelTextObserver() {
    static std::function<void(const PBPanelTextDrawn&)> observer;
    return observer;
}

QFont pbPanelFont(const QFont& typeface, double pixels, const QPainter& painter) {
    QFont font = typeface;
    const QPaintDevice* device = painter.device();
    // A missing device or a dpi of zero counts as 96, which keeps the division defined. At 96 dpi,
    // 12 pixels become 12 * 72 / 96 = 9 points.
    const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96.0;
    // Sizes are in view points, like every other length of the panel.
    font.setPointSizeF(pixels * 72.0 / dpi);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The inverse of pbPanelFont's sizing: 9 points at 96 dpi give 12 again. The font must have a
// point size, since Qt reports -1 for one sized in pixels.
double pbFontSize(const QPainter& painter, const QFont& font) {
    const QPaintDevice* device = painter.device();
    const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96.0;
    return font.pointSizeF() * dpi / 72.0;
}

double pbTextWidth(const QPainter& painter, const QFont& font, const std::string& text) {
    QFontMetricsF metrics(font, painter.device());
    return metrics.horizontalAdvance(QString::fromStdString(text));
}

void pbDrawPanelText(QPainter& painter, const std::string& text, const QFont& font, std::uint32_t color,
                     bool rightAligned, double x, double baseline) {
    if (text.empty()) return;
    if (rightAligned) x -= pbTextWidth(painter, font, text);
    // Runs after the right-aligned shift, so x is the left edge here in both cases.
    if (pbPanelTextObserver()) pbPanelTextObserver()({text, textBox(painter, font, text, x, baseline), {}, {}});
    painter.setFont(font);
    painter.setPen(panelColor(color));
    painter.drawText(QPointF(x, baseline), QString::fromStdString(text));
}

std::string pbElideText(const QPainter& painter, const std::string& text, const QFont& font, double maxWidth) {
    if (text.empty() || pbTextWidth(painter, font, text) <= maxWidth) return text;
    std::string rest = text;
    while (!rest.empty()) {
        popCharacter(rest);
        const std::string candidate = rest + "...";
        if (pbTextWidth(painter, font, candidate) <= maxWidth) return candidate;
    }
    // Reached when even the dots alone are too wide, so the result can exceed maxWidth and callers
    // must measure it again.
    return "...";
}

void pbFillRoundRect(QPainter& painter, const PBRawRect& rect, double radius, std::uint32_t color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(panelColor(color));
    painter.drawRoundedRect(panelRect(rect), radius, radius);
}

void pbStrokeRoundRect(QPainter& painter, const PBRawRect& rect, double radius, std::uint32_t color, double width) {
    QPen pen(panelColor(color));
    pen.setWidthF(width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the half-unit inset keeps a line of width 1 inside the
    // rectangle.
    painter.drawRoundedRect(panelRect(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void pbFillRect(QPainter& painter, const PBRawRect& rect, std::uint32_t color) {
    painter.fillRect(panelRect(rect), panelColor(color));
}

void pbDrawPanelButton(QPainter& painter, const PBRawRect& rect, const std::string& label, const QFont& font,
                       bool pressed, bool primary, bool enabled) {
    std::uint32_t fill = primary ? (pressed ? 0xffd2a800u : 0xffffcc00u) : (pressed ? 0xff484848u : 0xff303030u);
    // Keeps the colour and replaces the alpha with 90 of 255: 0xff303030 becomes 0x5a303030.
    if (!enabled) fill = (fill & 0x00ffffffu) | (90u << 24);
    pbFillRoundRect(painter, rect, 5, fill);
    const double room = std::max(rect.width() - 8.0, 0.0);
    const std::string shown = pbElideText(painter, label, font, room);
    const double width = pbTextWidth(painter, font, shown);
    if (pbPanelTextObserver() && !label.empty())
        pbPanelTextObserver()({shown, textBox(painter, font, shown, (rect.left + rect.right) * 0.5 - width / 2,
                                              (rect.top + rect.bottom) * 0.5),
                               label, rect});
    // On a button too narrow for the dots, the fill stays and no text is drawn.
    if (shown.empty() || width > rect.width() - 8.0) return;
    const std::uint32_t color = primary ? 0xff141414u : (enabled ? 0xffe2e2e2u : 0xff8c8c8cu);
    // Puts the baseline below the middle so the letters look centred: for a button from 10 to 30
    // and a size of 10, 20 + 3.6 = 23.6.
    const double baseline = (rect.top + rect.bottom) * 0.5 + 0.36 * pbFontSize(painter, font);
    pbDrawPanelText(painter, shown, font, color, false, (rect.left + rect.right) * 0.5 - width / 2, baseline);
}

}  // namespace vt
