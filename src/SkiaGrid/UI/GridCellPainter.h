// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/View/GridFrame.h"

#include "SkiaGrid/UI/GridPictureCache.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QStaticText>
#include <QString>

#include <optional>
#include <string>
#include <unordered_map>

class QPainter;

namespace vt {

// Paints one cell of a grid frame: the thumbnail (or placeholder, or folder glyph), the
// badges, the label ring, the name strip with its pills, the status dots, the edits badge,
// the stars or rating row, and the selection and drop rings. Holds the fonts, made once.
class GridCellPainter {
public:
    GridCellPainter();

    // With `pictures`, thumbnails are copied from the pictures filtered for earlier frames.
    void paintCell(QPainter& painter, const GridCellFrame& cell, const GridFrame& frame, double devicePixelRatio,
                   GridPictureCache* pictures = nullptr) const;
    // A cell fading out after it left the list: its picture only, unturned.
    void paintExitingCell(QPainter& painter, const GridCellFrame& cell, double devicePixelRatio) const;

    // Lets go of kept texts when there are many more than a screenful.
    void endFrame() const;

    const QFont& nameFont() const { return nameFont_; }
    const QFontMetricsF& nameMetrics() const { return nameMetrics_; }

private:
    void paintPicture(QPainter& painter, const GridCellFrame& cell, const QRectF& inner, bool turned,
                      double devicePixelRatio, GridPictureCache* pictures) const;
    void paintUnknownCountBadge(QPainter& painter, const GridRectF& rect) const;
    void paintAliasBadge(QPainter& painter, const GridCellFrame& cell, double devicePixelRatio,
                         GridPictureCache* pictures) const;
    void paintNameStrip(QPainter& painter, const GridCellFrame& cell, const GridFrame& frame) const;
    void paintStatusDots(QPainter& painter, const GridCellFrame& cell, const GridFrame& frame) const;
    void paintWideFileMarks(QPainter& painter, const GridCellFrame& cell, const GridFrame& frame,
                            GridPictureCache* pictures) const;
    void paintCompactStars(QPainter& painter, const GridCellFrame& cell, const GridFrame& frame,
                           GridPictureCache* pictures) const;

    // A text laid out once in one font, with its width: laying text out costs more than
    // drawing it, and names, types and cell widths stay the same from frame to frame.
    struct TextRun {
        QStaticText laidOut;
        double width = 0;
    };
    using TextRuns = std::unordered_map<std::string, TextRun>;
    // `width`: the text's width when already measured (laying it out again costs as much).
    const TextRun& run(TextRuns& runs, const std::string& key, const QString& text, const QFont& font,
                       const QFontMetricsF& metrics, std::optional<double> width = std::nullopt) const;
    // A cell's name as its strip shows it, cut to fit `maxWidth`.
    const TextRun& fittedName(const std::string& name, double maxWidth) const;
    void drawRun(QPainter& painter, double x, double baseline, const QFont& font, const QFontMetricsF& metrics,
                 const QColor& color, const TextRun& run) const;

    QFont nameFont_;
    QFont badgeFont_;
    QFont stripPillFont_;
    QFont pillFont_;
    QFontMetricsF nameMetrics_;
    QFontMetricsF badgeMetrics_;
    QFontMetricsF stripPillMetrics_;
    QFontMetricsF pillMetrics_;
    // Names keyed by the name and the width's bits; types by their text.
    mutable TextRuns fittedNames_;
    mutable TextRuns stripPillTexts_;
    mutable TextRuns pillTexts_;
};

}  // namespace vt
