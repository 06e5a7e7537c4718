// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Layout/PBRawLayout.h"
#include "SkiaRaw/Model/PBRawEditState.h"

#include <QFont>

#include <string>
#include <vector>

class QPainter;

namespace vt {

// What the panel needs besides the snapshot and the layout.
struct PBRawPanelInputs {
    std::vector<std::string> profileDisplayNames;  // with "  (invalid)" where a file failed
    PBRawRect profileDropdown;                      // the open list's rectangle
    PBRawRect previewImageRect;                     // the shown image in the preview
    bool hasPrimaryAction = false;
};

// Draws the edit view's own side panel (header, the scrolling stack of sliders, rows and
// fields, the footer) and the overlays over the preview, on a painter already in view points.
class PBRawPanelPainter {
public:
    static constexpr const char* kToolIDs[4] = {"pan", "zoom", "crop", "straighten"};

    PBRawPanelPainter(QPainter& painter, const QFont& typeface, const PBRawEditState& state,
                      const PBRawLayout& layout, const PBRawPanelInputs& inputs);

    void drawPanel();

    static PBRawRect headerToolRect(int index, const PBRawLayout& layout);
    // The crop frame over the preview: the outside dimmed, a grid (finer while turning or
    // holding a turn), the border and the eight handles.
    static void drawCropOverlay(QPainter& painter, const PBRawRect& preview, const PBRawRect& crop, bool rotating,
                                bool holding);
    static PBRawRect headerPresetRect(QPainter& painter, const QFont& titleFont, const std::string& label,
                                      const PBRawLayout& layout);

private:
    void drawHeader();
    void drawHeaderTools();
    void drawSlider(int index);
    void drawPanelRow(const PBRawRect& row, const PBRawRect& button, const PBRawRect& power, const std::string& label,
                      const std::string& value, bool active, bool pressed, bool powerPressed);
    void drawCheckRow(const PBRawRect& box, const std::string& label, bool on);
    void drawFieldRows();
    void drawField(const PBRawRect& caption, const PBRawRect& field, const std::string& captionText,
                   const std::string& text, std::uint32_t textColor, bool pressed, bool outlined, double textRoom);
    void drawFooter();
    void drawProfileDropdown();
    void drawPowerGlyph(const PBRawRect& r, std::uint32_t color);
    bool visible(const PBRawRect& top, const PBRawRect& bottom) const;
    double baselineAt(const PBRawRect& r, const QFont& font) const;

    QPainter& p_;
    const PBRawEditState& s_;
    const PBRawLayout& l_;
    const PBRawPanelInputs& in_;
    QFont title_, label_, caption_, badge_, footer_;
};

}  // namespace vt
