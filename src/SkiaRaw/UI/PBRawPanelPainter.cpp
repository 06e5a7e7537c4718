// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/UI/PBRawPanelPainter.h"

#include "Develop/Core/DevelopSliders.h"
#include "SkiaRaw/Input/RawCropGeometry.h"
#include "SkiaRaw/UI/PanelText.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Paints the side panel of the edit view and the overlays on its preview from a state, a layout
// and inputs that it does not change. drawPanel runs the whole sequence: header and tools, the
// rows clipped to the scrolled viewport, the footer, the crop frame, the drawn line and finally
// the profile list, so later parts cover earlier ones. Most rectangles come from the layout, but
// those of the header tools and preset name are computed here. The numbers compared with
// pressedButton identify the buttons and must agree with whoever sets that field.
constexpr std::uint32_t kPanelBG = 0xff1c1c1c;
constexpr std::uint32_t kSeparator = 0xff303030;
constexpr std::uint32_t kPressed = 0xff484848;
constexpr std::uint32_t kAccent = 0xffffcc00;
constexpr std::uint32_t kBright = 0xffe2e2e2;
constexpr std::uint32_t kDim = 0xff8c8c8c;
constexpr std::uint32_t kOnAccent = 0xff141414;
constexpr std::uint32_t kTrack = 0xff3a3a3a;
constexpr std::uint32_t kTick = 0xff5a5a5a;
constexpr std::uint32_t kKnob = 0xffe8e8e8;
constexpr std::uint32_t kPreviewName = 0xffeb5046;

// The colours are 0xAARRGGBB. fromRgba keeps the alpha byte, which the QColor constructor from a
// QRgb ignores; without it the dimming and shadow colours would be opaque.
QColor qcolor(std::uint32_t argb) { return QColor::fromRgba(argb); }

// Round caps reach half the pen width beyond the end points, so the glyphs below come out slightly
// larger than their coordinates.
QPen strokePen(std::uint32_t color, double width) {
    QPen pen(qcolor(color));
    pen.setWidthF(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void fillTriangle(QPainter& p, QPointF a, QPointF b, QPointF c, std::uint32_t color) {
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    p.fillPath(path, qcolor(color));
}

}  // namespace

PBRawPanelPainter::PBRawPanelPainter(QPainter& painter, const QFont& typeface, const PBRawEditState& state,
                                     const PBRawLayout& layout, const PBRawPanelInputs& inputs)
    : p_(painter), s_(state), l_(layout), in_(inputs) {
    // Measuring and drawing share these fonts, so a width from pbTextWidth fits the text that is
    // later painted with the same one.
    title_ = pbPanelFont(typeface, 13, painter);
    label_ = pbPanelFont(typeface, 12, painter);
    caption_ = pbPanelFont(typeface, 10.5, painter);
    badge_ = pbPanelFont(typeface, 9, painter);
    footer_ = pbPanelFont(typeface, 11, painter);
}

// Buttons are 24 points wide at a pitch of 30, leaving gaps of 6. With the panel's left edge at
// 1000, tool 0 spans 1016 to 1040 and tool 3 spans 1106 to 1130.
PBRawRect PBRawPanelPainter::headerToolRect(int index, const PBRawLayout& layout) {
    const float left = layout.panelRect.left + 16 + 30.0f * index;
    return {left, 28, left + 24, 48};
}

// Right-aligned rectangle of the preset name: the text width plus 18 points for arrow and margins,
// limited by the room beside the tools. For a panel from 1000 to 1300 the tools end at 1138 with
// their gap, which leaves 146; a text 100 wide gives 118, so the rectangle runs from 1166 to 1284.
// The font must be the one the label is drawn with.
PBRawRect PBRawPanelPainter::headerPresetRect(QPainter& painter, const QFont& titleFont, const std::string& label,
                                              const PBRawLayout& layout) {
    // Ends before the last tool button, so a long preset name is elided rather than drawn under the tools.
    const float toolsRight = headerToolRect(3, layout).right + 8;
    // On a narrow panel the difference goes below zero; clamping it gives an empty rectangle
    // instead of one with its sides swapped.
    const float room = std::max(layout.panelRect.right - 16 - toolsRight, 0.0f);
    const float w = std::min(static_cast<float>(pbTextWidth(painter, titleFont, label)) + 18, room);
    return {layout.panelRect.right - 16 - w, 30, layout.panelRect.right - 16, 47};
}

// Text is placed by its baseline and y grows downwards, so the baseline lies 0.36 of the font size
// below the middle. For a row from 0 to 24 and size 12 that is 12 + 4.32 = 16.32.
double PBRawPanelPainter::baselineAt(const PBRawRect& r, const QFont& font) const {
    return (r.top + r.bottom) * 0.5 + 0.36 * pbFontSize(p_, font);
}

// Tests the span from the top of the first rectangle to the bottom of the second, so a caption and
// its field count as one block. A single row is passed twice, and touching the viewport's edge
// counts as visible.
bool PBRawPanelPainter::visible(const PBRawRect& top, const PBRawRect& bottom) const {
    return bottom.bottom >= l_.viewportRect.top && top.top <= l_.viewportRect.bottom;
}

void PBRawPanelPainter::drawPanel() {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing, true);
    p_.setRenderHint(QPainter::TextAntialiasing, true);
    const PBRawRect& panel = l_.panelRect;
    pbFillRect(p_, panel, kPanelBG);
    pbFillRect(p_, {panel.left, 0, panel.left + 1, panel.bottom}, kSeparator);
    drawHeader();
    drawHeaderTools();
    pbFillRect(p_, {panel.left, 55, panel.right, 56}, kSeparator);

    // This inner save limits the clip to the scrolled rows. The footer and the overlays lie
    // outside the viewport and would be cut off without the matching restore.
    p_.save();
    const PBRawRect& v = l_.viewportRect;
    p_.setClipRect(QRectF(v.left, v.top, v.width(), v.height()), Qt::IntersectClip);
    for (int i = 0; i < kRawLayoutSliderCount; ++i)
        if (visible(l_.sliderRows[i], l_.sliderRows[i])) drawSlider(i);
    // The row is lit when the wheels are switched on and also moved from neutral, so an enabled
    // grade that changes nothing looks dim.
    if (visible(l_.colorGradingRow, l_.colorGradingRow))
        drawPanelRow(l_.colorGradingRow, l_.colorGradingButton, l_.colorGradingPower, "Color grading",
                     pbColorGradingSummary(s_.wheels), s_.wheelsEnabled && !pbColorWheelsAreNeutral(s_.wheels),
                     s_.pressedButton == 21, s_.pressedButton == 23);
    if (visible(l_.hslCurvesRow, l_.hslCurvesRow))
        drawPanelRow(l_.hslCurvesRow, l_.hslCurvesButton, l_.hslCurvesPower, "HSL curves",
                     pbHSLCurvesSummary(s_.hslPoints, s_.hslOn), s_.hslOn && s_.hslEnabled, s_.pressedButton == 22,
                     s_.pressedButton == 24);
    // The table holds references into the layout, so it is good for this call and must not be
    // kept. The simulation rows read fields whose names differ from their labels: "Film
    // simulation" shows printSimulation and "Print simulation" shows cmykSimulation.
    const struct {
        const PBRawRect& row;
        const PBRawRect& box;
        const char* label;
        bool on;
    } checks[] = {
        {l_.preserveHighlightsRow, l_.preserveHighlightsBox, "Preserve highlights", s_.preserveHighlights},
        {l_.preserveColorsRow, l_.preserveColorsBox, "Preserve colors", s_.preserveColors},
        {l_.filmSimulationRow, l_.filmSimulationBox, "Film simulation", s_.printSimulation},
        {l_.printSimulationRow, l_.printSimulationBox, "Print simulation", s_.cmykSimulation},
        {l_.denoiseRow, l_.denoiseBox, "Denoise", s_.denoise},
    };
    // A row that the layout left empty is skipped explicitly, because an empty rectangle can still
    // pass the visibility test.
    for (const auto& c : checks)
        if (!c.row.isEmpty() && visible(c.row, c.row)) drawCheckRow(c.box, c.label, c.on);
    drawFieldRows();
    if (visible(l_.resetButton, l_.resetButton))
        pbDrawPanelButton(p_, l_.resetButton, "Reset all", caption_, s_.pressedButton == 1, false, true);
    p_.restore();

    drawFooter();

    // Until the uncropped preview is shown, the frame would be placed on the cropped image.
    if (s_.cropMode && s_.cropOverlayReady) {
        // The edited crop is kept as fractions and mapped onto the image's present place in each
        // paint, so the frame follows the image when the view is resized.
        const NormalizedCrop edited{s_.dragCropL, s_.dragCropT, s_.dragCropR, s_.dragCropB};
        drawCropOverlay(p_, l_.previewRect, pbCropRectInFrame(edited, in_.previewImageRect), s_.cropRotating,
                        s_.cropRotHold);
    }
    if (s_.lineActive) {
        p_.save();
        const PBRawRect& pr = l_.previewRect;
        // The end points are used as view coordinates; the clip stops the line at the preview's
        // edge, so it cannot run over the panel.
        p_.setClipRect(QRectF(pr.left, pr.top, pr.width(), pr.height()), Qt::IntersectClip);
        p_.setPen(strokePen(0xe6ffc800, 1.5));
        p_.drawLine(QPointF(s_.lineP1[0], s_.lineP1[1]), QPointF(s_.lineP2[0], s_.lineP2[1]));
        p_.restore();
    }
    // Drawn after everything else, because the open list may lie over rows and footer.
    if (s_.profileOpen) drawProfileDropdown();
    p_.restore();
}

void PBRawPanelPainter::drawCropOverlay(QPainter& p, const PBRawRect& preview, const PBRawRect& c, bool rotating,
                                        bool holding) {
    // Written as a negated test, so that edges that are not numbers are refused too. A frame under
    // 2 points in either direction draws nothing, not even the dimming.
    if (!(c.left < c.right && c.top < c.bottom) || c.width() < 2 || c.height() < 2) return;
    p.save();
    // The dimming, grid and frame are straight edges that stay sharp without smoothing; it is
    // switched on again for the handles.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipRect(QRectF(preview.left, preview.top, preview.width(), preview.height()), Qt::IntersectClip);
    constexpr std::uint32_t kDim = 0x96000000;
    // Four strips surround the frame. The upper and lower ones span the full width, and the side
    // ones reach just from the frame's top to its bottom, so no strips overlap and the translucent
    // colour is not doubled at the corners.
    pbFillRect(p, {preview.left, preview.top, preview.right, c.top}, kDim);
    pbFillRect(p, {preview.left, c.bottom, preview.right, preview.bottom}, kDim);
    pbFillRect(p, {preview.left, c.top, c.left, c.bottom}, kDim);
    pbFillRect(p, {c.right, c.top, preview.right, c.bottom}, kDim);
    const bool turning = rotating || holding;
    p.setPen(strokePen(turning ? 0x37ffffff : 0x5affffff, 1));
    // Three parts give a rule-of-thirds grid, with lines at 100 and 200 in a frame 300 wide. While
    // the crop turns, ten parts give nine fainter lines each way to level the image against.
    const int n = turning ? 10 : 3;
    for (int i = 1; i < n; ++i) {
        const double x = c.left + c.width() * i / n, y = c.top + c.height() * i / n;
        p.drawLine(QPointF(x, c.top), QPointF(x, c.bottom));
        p.drawLine(QPointF(c.left, y), QPointF(c.right, y));
    }
    p.setPen(strokePen(0xe6ffffff, 1));
    p.setBrush(Qt::NoBrush);
    // The half-point inset keeps the 1-point stroke inside the frame: edges at 10 and 110 give a
    // rectangle from 10.5 to 109.5.
    p.drawRect(QRectF(c.left + 0.5, c.top + 0.5, c.width() - 1, c.height() - 1));
    p.setRenderHint(QPainter::Antialiasing, true);
    const float mx = (c.left + c.right) / 2, my = (c.top + c.bottom) / 2;
    // Four corners and four edge middles, clockwise from the top left. The squares are centred on
    // them, so at the preview's border the clip cuts off the outer half.
    const float handles[8][2] = {{c.left, c.top},     {mx, c.top},    {c.right, c.top},   {c.right, my},
                                 {c.right, c.bottom}, {mx, c.bottom}, {c.left, c.bottom}, {c.left, my}};
    for (const auto& h : handles) p.fillRect(QRectF(h[0] - 5, h[1] - 5, 10, 10), QColor::fromRgba(0xffffcc00));
    p.restore();
}

void PBRawPanelPainter::drawHeader() {
    const PBRawRect& panel = l_.panelRect;
    pbDrawPanelText(p_, s_.fileName, title_, s_.fileNameIsPreview ? kPreviewName : kBright, false, panel.left + 16, 24);
    if (s_.deepColorActive && s_.edrActive) {
        const float x0 = panel.left + 16 + static_cast<float>(pbTextWidth(p_, title_, s_.fileName)) + 8;
        const float w = static_cast<float>(pbTextWidth(p_, badge_, "HDR"));
        const PBRawRect badge{x0, 13.5f, x0 + w + 10, 26.5f};
        // The badge follows the measured file name, and is left out when it would come closer than
        // 16 points to the panel's right edge.
        if (badge.right <= panel.right - 16) {
            pbFillRoundRect(p_, badge, 3.5, 0xffebebeb);
            pbDrawPanelText(p_, "HDR", badge_, 0xff000000, false, x0 + 5, badge.bottom - 3.5);
        }
    }
    const std::string label = pbHeaderPresetLabel(s_.presetName);
    const PBRawRect r = headerPresetRect(p_, title_, label, l_);
    const std::uint32_t color = s_.pressedButton == 20 ? kBright : (s_.presetName.empty() ? kDim : kAccent);
    // A rectangle with its full 18 extra points still has 8 to spare after these 10 are taken off,
    // so the name is shortened just when headerPresetRect ran short of room.
    const std::string shown = pbElideText(p_, label, title_, r.right - r.left - 10);
    pbDrawPanelText(p_, shown, title_, color, false, r.left, 42);
    // The arrow is placed after the text as shown, not at the rectangle's edge, so it stays beside
    // a shortened name.
    const double x1 = r.left + pbTextWidth(p_, title_, shown) + 5;
    fillTriangle(p_, {x1, 39}, {x1 + 7, 39}, {x1 + 3.5, 43.5}, color);
}

void PBRawPanelPainter::drawHeaderTools() {
    // One index ties together the rectangle, the pressed numbers 25 to 28, the entry in kToolIDs
    // and the glyph in the switch, so a new order has to be applied to all of them.
    for (int i = 0; i < 4; ++i) {
        const PBRawRect r = headerToolRect(i, l_);
        pbFillRoundRect(p_, r, 5, s_.pressedButton == 25 + i ? kPressed : kSeparator);
        const bool active = s_.activeToolID == kToolIDs[i];
        if (active) pbStrokeRoundRect(p_, r, 5, kAccent, 1.2);
        const std::uint32_t glyph = active ? kAccent : kBright;
        const double cx = (r.left + r.right) * 0.5, cy = (r.top + r.bottom) * 0.5;
        p_.setPen(strokePen(glyph, 1.3));
        p_.setBrush(Qt::NoBrush);
        switch (i) {
        case 0: {
            p_.drawLine(QPointF(cx - 5.5, cy), QPointF(cx + 5.5, cy));
            p_.drawLine(QPointF(cx, cy - 5.5), QPointF(cx, cy + 5.5));
            const double ends[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (const auto& e : ends) {
                const QPointF tip(cx + e[0] * 5.5, cy + e[1] * 5.5);
                const QPointF back(cx + e[0] * 3.3, cy + e[1] * 3.3);
                // Swapping the two components turns the direction into the sideways offset of the
                // arrowhead. For the right tip, (1, 0) gives (0, 2.2), so two strokes run from (cx
                // + 5.5, cy) to (cx + 3.3, cy ± 2.2).
                const QPointF side(e[1] * 2.2, e[0] * 2.2);
                p_.drawLine(tip, back + side);
                p_.drawLine(tip, back - side);
            }
            break;
        }
        case 1:
            p_.drawEllipse(QPointF(cx - 1.5, cy - 1.5), 4.2, 4.2);
            p_.drawLine(QPointF(cx + 1.6, cy + 1.6), QPointF(cx + 5, cy + 5));
            break;
        case 2:
            p_.drawPolyline(QPolygonF({QPointF(cx - 5.5, cy - 1.1), QPointF(cx - 5.5, cy - 5.5),
                                       QPointF(cx + 1.1, cy - 5.5)}));
            p_.drawPolyline(QPolygonF({QPointF(cx + 5.5, cy + 1.1), QPointF(cx + 5.5, cy + 5.5),
                                       QPointF(cx - 1.1, cy + 5.5)}));
            break;
        default: {
            p_.drawLine(QPointF(cx - 5.5, cy + 3), QPointF(cx + 5.5, cy - 3));
            // Keeps the glyph's red, green and blue and replaces its alpha with 110 of 255, so
            // 0xffffcc00 becomes 0x6effcc00 and the second line is a paler copy of the first.
            const std::uint32_t faded = (glyph & 0x00ffffffu) | (110u << 24);
            p_.setPen(strokePen(faded, 1.3));
            p_.drawLine(QPointF(cx - 5.5, cy + 5), QPointF(cx + 5.5, cy + 5));
            break;
        }
        }
    }
}

// The index i is shared by the slider table, the layout's rows and tracks and the adjust values,
// so all four must keep the same order.
void PBRawPanelPainter::drawSlider(int i) {
    const DevelopSlider& slider = pbDevelopSliderTable()[static_cast<std::size_t>(i)];
    const PBRawRect& row = l_.sliderRows[i];
    const PBRawRect& track = l_.sliderTracks[i];
    const float v = s_.adjust[static_cast<std::size_t>(i)];
    const double baseline = baselineAt(row, label_);
    pbDrawPanelText(p_, slider.name, label_, kBright, false, row.left + 16, baseline);
    // A value within 0.0001 of the default counts as unchanged and is dim, so float rounding does
    // not mark a slider as edited.
    pbDrawPanelText(p_, pbSliderValueText(i, v), caption_,
                    std::fabs(v - slider.defaultValue) < 0.0001f ? kDim : kAccent, true, row.right - 16, baseline);
    pbFillRoundRect(p_, track, 2, kTrack);
    // Maps a value linearly onto the track. With limits −1 and 1 and a track from 100 to 300, 0.5
    // lies at 0.75 of the range and gives x = 250. The limits must differ, since their difference
    // is the divisor.
    const auto xAt = [&](float u) {
        return track.left + (u - slider.minimum) / (slider.maximum - slider.minimum) * (track.right - track.left);
    };
    const float xv = xAt(v), xd = xAt(slider.defaultValue);
    // The coloured part starts at the default and not at the left end, so it shows the size of the
    // change in both directions. Sorting the ends handles values below the default, and at the
    // default it has no width and is skipped.
    const PBRawRect span{std::min(xv, xd), track.top, std::max(xv, xd), track.bottom};
    if (span.right > span.left) pbFillRoundRect(p_, span, 2, kAccent);
    pbFillRect(p_, {xd - 0.5f, track.top - 3, xd + 0.5f, track.bottom + 3}, kTick);
    p_.setPen(Qt::NoPen);
    p_.setBrush(qcolor(s_.dragIndex == i ? kAccent : kKnob));
    p_.drawEllipse(QPointF(xv, (track.top + track.bottom) * 0.5), 6, 6);
}

// Qt counts arc angles in sixteenths of a degree. The 290° sweep leaves a gap of 70° around the
// top, from 55° to 125°, where the stem stands. In a button 24 wide the radius is 6, and the
// centre is lowered by 1.08 to make up for the stem, which rises 9 above it.
void PBRawPanelPainter::drawPowerGlyph(const PBRawRect& r, std::uint32_t color) {
    const double radius = r.width() * 0.25;
    const double cx = (r.left + r.right) * 0.5;
    const double cy = (r.top + r.bottom) * 0.5 + 0.18 * radius;
    p_.setPen(strokePen(color, 1.4));
    p_.setBrush(Qt::NoBrush);
    // From −55° clockwise by 290° with y down: counter-clockwise angles in Qt's terms.
    p_.drawArc(QRectF(cx - radius, cy - radius, 2 * radius, 2 * radius), 55 * 16, -290 * 16);
    p_.drawLine(QPointF(cx, cy - 1.5 * radius), QPointF(cx, cy - 0.1 * radius));
}

void PBRawPanelPainter::drawPanelRow(const PBRawRect& row, const PBRawRect& button, const PBRawRect& power,
                                     const std::string& label, const std::string& value, bool active, bool pressed,
                                     bool powerPressed) {
    const std::uint32_t color = active ? kBright : kDim;
    pbDrawPanelText(p_, label, label_, color, false, row.left + 16, baselineAt(row, label_));
    pbFillRoundRect(p_, button, 5, pressed ? kPressed : kSeparator);
    if (active) pbStrokeRoundRect(p_, button, 5, kAccent);
    // The 18 points taken off the width are the 9 before the text and as many after it, so a long
    // summary stops short of the outline.
    pbDrawPanelText(p_, pbElideText(p_, value, caption_, button.width() - 18), caption_, color, false, button.left + 9,
                    baselineAt(button, caption_));
    pbFillRoundRect(p_, power, 5, powerPressed ? kPressed : kSeparator);
    drawPowerGlyph(power, active ? kAccent : kDim);
}

void PBRawPanelPainter::drawCheckRow(const PBRawRect& b, const std::string& label, bool on) {
    pbFillRoundRect(p_, b, 3, on ? kAccent : kTrack);
    if (on) {
        p_.setPen(strokePen(kOnAccent, 1.8));
        p_.setBrush(Qt::NoBrush);
        const double cy = (b.top + b.bottom) * 0.5;
        p_.drawPolyline(QPolygonF({QPointF(b.left + 3.2, cy + 0.4), QPointF(b.left + 5.6, b.bottom - 3.8),
                                   QPointF(b.right - 3, b.top + 4)}));
    } else {
        pbStrokeRoundRect(p_, b, 3, kTick);
    }
    // The label hangs on the box and not on the row, so moving the box in the layout moves its
    // text too.
    pbDrawPanelText(p_, label, label_, on ? kBright : kDim, false, b.right + 10, baselineAt(b, label_));
}

// The caption's bottom edge serves directly as its baseline, while the field's text is centred
// with baselineAt. textRoom covers the 10 points left of the text plus the margin on its right: 20
// leaves 10 there, and 34 leaves 24 for the profile field's arrow.
void PBRawPanelPainter::drawField(const PBRawRect& caption, const PBRawRect& field, const std::string& captionText,
                                  const std::string& text, std::uint32_t textColor, bool pressed, bool outlined,
                                  double textRoom) {
    pbDrawPanelText(p_, captionText, caption_, kDim, false, caption.left, caption.bottom);
    pbFillRoundRect(p_, field, 5, pressed ? kPressed : kSeparator);
    if (outlined) pbStrokeRoundRect(p_, field, 5, kAccent);
    pbDrawPanelText(p_, pbElideText(p_, text, label_, field.width() - textRoom), label_, textColor, false,
                    field.left + 10, baselineAt(field, label_));
}

void PBRawPanelPainter::drawFieldRows() {
    const int pressed = s_.pressedButton;
    if (visible(l_.presetCaption, l_.presetField)) {
        const bool named = !s_.presetName.empty();
        drawField(l_.presetCaption, l_.presetField, "Preset", named ? s_.presetName : "None", named ? kBright : kDim,
                  pressed == 18, named, 20);
    }
    if (visible(l_.lutCaption, l_.lutField)) {
        // Two signals are kept apart: the outline says that a LUT is loaded, the bright text and
        // power glyph that it is also in effect. A loaded LUT that is switched off is therefore
        // outlined but dim.
        const bool lit = s_.lutEnabled && s_.haveLUTImage;
        drawField(l_.lutCaption, l_.lutField, "LUT (Alt+click removes)", s_.lutName.empty() ? "None" : s_.lutName,
                  lit ? kBright : kDim, pressed == 10, s_.haveLUTImage, 20);
        pbFillRoundRect(p_, l_.lutPower, 5, pressed == 19 ? kPressed : kSeparator);
        drawPowerGlyph(l_.lutPower, lit ? kAccent : kDim);
    }
    if (visible(l_.lutDomainRow, l_.lutDomainRow))
        pbDrawPanelText(p_, pbLUTDomainText(s_.lutDomain), caption_, s_.lutDomain == 0 ? kDim : kAccent, false,
                        l_.lutDomainRow.left + 16, baselineAt(l_.lutDomainRow, caption_));
    // Worked out before the visibility tests, because the field and the parameter row scroll in
    // and out separately and both need it.
    const bool hasOFX = !s_.ofxIdentifier.empty();
    if (visible(l_.ofxCaption, l_.ofxField)) {
        std::string text = "None";
        // Without a label the identifier stands in, so a chosen plugin does not show an empty
        // field; the dots are added while it is busy.
        if (hasOFX) text = (s_.ofxLabel.empty() ? s_.ofxIdentifier : s_.ofxLabel) + (s_.ofxBusy ? "…" : "");
        drawField(l_.ofxCaption, l_.ofxField, "OpenFX (Alt+click removes)", text, hasOFX && s_.ofxEnabled ? kBright : kDim,
                  pressed == 14, hasOFX, 20);
        pbFillRoundRect(p_, l_.ofxPower, 5, pressed == 17 ? kPressed : kSeparator);
        drawPowerGlyph(l_.ofxPower, hasOFX && s_.ofxEnabled ? kAccent : kDim);
        const PBRawRect& g = l_.ofxGear;
        pbFillRoundRect(p_, g, 5, pressed == 16 ? kPressed : kSeparator);
        const std::uint32_t gc = hasOFX ? kAccent : kDim;
        // The glyph is three lines with a knob on each, scaled to the button. In a button 24 wide,
        // c is 5.76, the lines run from 5.76 to 18.24, and the first knob sits at 5.76 + 12.48 ·
        // 0.35, about 10.1.
        const double c = g.width() * 0.24;
        const double ys[3] = {0.3, 0.5, 0.7}, knobs[3] = {0.35, 0.65, 0.48};
        for (int k = 0; k < 3; ++k) {
            const double y = g.top + g.height() * ys[k];
            p_.setPen(strokePen(gc, 1.4));
            p_.drawLine(QPointF(g.left + c, y), QPointF(g.right - c, y));
            p_.setPen(Qt::NoPen);
            p_.setBrush(qcolor(gc));
            p_.drawEllipse(QPointF(g.left + c + (g.width() - 2 * c) * knobs[k], y), 2.2, 2.2);
        }
    }
    if (visible(l_.ofxParamsRow, l_.ofxParamsRow)) {
        std::string text = "OFX parameters…";
        if (hasOFX && s_.ofxParamCount != 0) text += " (" + std::to_string(s_.ofxParamCount) + ")";
        pbDrawPanelText(p_, text, caption_, hasOFX ? kAccent : kDim, false, l_.ofxParamsRow.left + 16,
                        baselineAt(l_.ofxParamsRow, caption_));
    }
    if (visible(l_.profileCaption, l_.profileField)) {
        const int index = s_.profileIndex;
        // An index outside the list, including a negative one, falls back to showing "sRGB".
        const bool inList = index >= 0 && index < static_cast<int>(in_.profileDisplayNames.size());
        // profileBad may be shorter than the list of names, so it has a bounds test of its own; a
        // profile without an entry counts as good.
        const bool bad = inList && index < static_cast<int>(s_.profileBad.size()) && s_.profileBad[index] != 0;
        const std::string name = inList ? in_.profileDisplayNames[index] : "sRGB";
        drawField(l_.profileCaption, l_.profileField, "Profile", name, bad ? kDim : (s_.profileCS ? kAccent : kBright),
                  pressed == 4 || s_.profileOpen, s_.profileCS != nullptr, 34);
        const double a = l_.profileField.right - 12, b = (l_.profileField.top + l_.profileField.bottom) * 0.5;
        // The arrow starts 16 points from the field's right edge and the text ends at least 24
        // from it, so the two do not meet.
        fillTriangle(p_, {a - 4, b - 2}, {a + 4, b - 2}, {a, b + 3}, kDim);
    }
}

void PBRawPanelPainter::drawFooter() {
    const PBRawRect& f = l_.footerRect;
    // A footer less than half a point high is treated as absent, and none of its buttons are
    // drawn.
    if (f.height() < 0.5f) return;
    pbFillRect(p_, f, kPanelBG);
    pbFillRect(p_, {l_.panelRect.left, f.top, l_.panelRect.right, f.top + 1}, kSeparator);
    // Needs an image on display and no save in progress. The export buttons and the primary action
    // pass this on as the last argument, while Cancel and Save pass true.
    const bool canSave = s_.displayImage != nullptr && !s_.saving;
    const int pressed = s_.pressedButton;
    pbDrawPanelButton(p_, l_.saveTIFFButton, s_.saving ? "Saving…" : "Save TIFF", footer_, pressed == 2, false, canSave);
    pbDrawPanelButton(p_, l_.saveHDRButton, "Save HDR", footer_, pressed == 6, false, canSave);
    pbDrawPanelButton(p_, l_.saveAliasButton, "Save Alias", footer_, pressed == 29, false, canSave);
    pbDrawPanelButton(p_, l_.cancelButton, "Cancel", footer_, pressed == 30, false, true);
    pbDrawPanelButton(p_, l_.saveButton, "Save", footer_, pressed == 3, true, true);
    // The layout leaves this rectangle empty when there is no primary action.
    if (!l_.primaryActionButton.isEmpty())
        pbDrawPanelButton(p_, l_.primaryActionButton, s_.saving ? "Saving…" : "Save TIFF sRGB", footer_, pressed == 30,
                          false, canSave);
}

void PBRawPanelPainter::drawProfileDropdown() {
    const PBRawRect& d = in_.profileDropdown;
    if (d.isEmpty()) return;
    // A translucent rectangle 3 points larger on all sides serves as the shadow, so it has to be
    // painted before the list itself.
    pbFillRoundRect(p_, {d.left - 3, d.top - 3, d.right + 3, d.bottom + 3}, 8, 0x78000000);
    pbFillRoundRect(p_, d, 6, 0xff262626);
    pbStrokeRoundRect(p_, d, 6, 0xff303030);
    p_.save();
    // The clip leaves 4 points free at the top and bottom, which keeps scrolled entries off the
    // rounded corners. The same 8 points are taken from the height for the scroll bar below.
    p_.setClipRect(QRectF(d.left + 1, d.top + 4, d.width() - 2, d.height() - 8), Qt::IntersectClip);
    const int n = static_cast<int>(in_.profileDisplayNames.size());
    for (int i = 0; i < n; ++i) {
        // Entries are 24 points high and move up by the scroll offset. With an offset of 30, entry
        // 1 starts at d.top + 4 − 30 + 24, 2 points above the list, and is partly shown; entries
        // wholly outside are skipped.
        const float y = d.top + 4 - s_.profileScroll + 24.0f * i;
        const PBRawRect e{d.left + 1, y, d.right - 1, y + 24};
        if (e.bottom < d.top || e.top > d.bottom) continue;
        if (i == s_.profileHover) pbFillRect(p_, e, kTrack);
        if (i == s_.profileIndex) pbFillRect(p_, {e.left + 2, y + 4, e.left + 4, y + 20}, kAccent);
        const bool bad = i < static_cast<int>(s_.profileBad.size()) && s_.profileBad[i] != 0;
        pbDrawPanelText(p_, pbElideText(p_, in_.profileDisplayNames[i], caption_, e.width() - 22), caption_,
                        bad ? kDim : (i == s_.profileIndex ? kAccent : kBright), false, e.left + 12,
                        baselineAt(e, caption_));
    }
    p_.restore();
    const float h = d.height() - 8;
    // The part of the entries that does not fit. Twenty entries need 480 points; with h = 240, 240
    // are left over.
    const float overflow = 24.0f * n - h;
    if (overflow > 0) {
        // The thumb takes the same share of the height as the visible part of the list, but at
        // least 24 points. For those twenty entries it is 240 · 240 / 480 = 120.
        const float f = std::max(h * h / (h + overflow), 24.0f);
        // The offset is scaled to the way the thumb can travel: an offset of 120 out of 240 moves
        // it by half of 240 − 120, to 64 below d.top. It stays within the list as long as the
        // offset lies between 0 and the overflow.
        const float top = d.top + 4 + (s_.profileScroll / overflow) * (h - f);
        pbFillRoundRect(p_, {d.right - 5, top, d.right - 2, top + f}, 1.5, kTick);
    }
}

}  // namespace vt
