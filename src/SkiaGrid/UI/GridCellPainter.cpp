// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridCellPainter.h"

#include "Platform/UI/SystemFont.h"
#include "SkiaGrid/UI/GridGlyphs.h"
#include "SkiaGrid/UI/GridTexturePainter.h"
#include "SkiaGrid/UI/TextEllipsis.h"
#include "SkiaGrid/View/GridCellName.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vt {

namespace {

// Draws grid cells in layers with QPainter. paintCell puts down the picture, then badges, label
// frame, name strip, dots or pills and stars, and last the selection and drop frames, so later
// layers cover earlier ones; paintExitingCell draws the picture alone. Texts are laid out once and
// kept in maps that run() fills and endFrame() empties when they grow too large, so endFrame()
// belongs after a frame's painting. The small helpers set the pen, brush or font they need and do
// not put the old ones back, so no step may count on what the one before left.
const QColor kPlaceholder = QColor::fromRgba(0xFF242424);
const QColor kFolder = QColor::fromRgba(0xFFF0BE3C);
const QColor kStrip = QColor::fromRgba(0xB2000000);
const QColor kStar = QColor::fromRgba(0xFFFFCC00);
const QColor kSelection = QColor::fromRgba(0xFF4D99FF);
const QColor kBadgeDisc = QColor::fromRgba(0xD23C3C3C);
const QColor kQuestionMark = QColor::fromRgba(0xFFC8C8C8);
const QColor kAliasBadge = QColor::fromRgba(0xFF121212);
const QColor kAliasName = QColor::fromRgba(0xFF969696);
const QColor kPreviewSourceName = QColor::fromRgba(0xFFEB5046);
const QColor kHDRPill = QColor::fromRgba(0xFFEBEBEB);
const QColor kMissingDot = QColor::fromRgba(0xFFFF453A);
const QColor kWebDot = QColor::fromRgba(0xFF409CFF);
const QColor kWebDotDim = QColor::fromRgba(0x40409CFF);
const QColor kAmber = QColor::fromRgba(0xFFFFB300);

// The picture keeps this share of the cell's width free on every side.
constexpr double kInsetShare = 0.02;
constexpr double kStripHeight = 16;
// Marks near the bottom rise by the strip's height when the cell has one.
constexpr double kStripLift = 16;
// Narrower cells carry no status dots.
constexpr double kDotsCellWidth = 48;
// From this width on files carry the edits badge and the type pill instead of dots.
constexpr double kWideCellWidth = 120;
constexpr double kDotRadius = 3.5;
// From the cell's edges to a dot's centre: with a radius of 3.5 this leaves 6 free outside the
// dot.
constexpr double kDotInset = 9.5;
// Between the centres of neighbouring dots, which leaves 4 between two dots 7 wide.
constexpr double kDotPitch = 11;
// Pills in the strip stay this far from the cell's right edge, or are left out.
constexpr double kPillEdgeRoom = 4;
const QString kHDR = QStringLiteral("HDR");
// Texts kept laid out, per font: many screenfuls of cells.
constexpr std::size_t kTextRunsKept = 4096;

QRectF edges(double left, double top, double right, double bottom) {
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QRectF toQt(const GridRectF& r) { return edges(r.left, r.top, r.right, r.bottom); }

// Centre x of a cell in double precision, so that text centring does not drift.
double centerX(const GridRectF& r) { return (double(r.left) + double(r.right)) / 2; }

QFont gridFont(double size) {
    QFont font = platform::systemFont(size);
    // Unhinted glyphs keep their fractional advances: centred texts stay centred.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void fillDisc(QPainter& painter, QPointF center, double radius, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(center, radius, radius);
}

// Fills with the given colour with anti-aliasing off: for edges that should stay crisp.
void fillAliased(QPainter& painter, const QRectF& rect, const QColor& color, double radius = 0) {
    // Afterwards anti-aliasing is switched on, not put back as it was found, so the painter is
    // expected to have it on.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (radius > 0)
        painter.drawRoundedRect(rect, radius, radius);
    else
        painter.drawRect(rect);
    painter.setRenderHint(QPainter::Antialiasing, true);
}

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
}

void strokeRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double width) {
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, radius, radius);
}

void drawText(QPainter& painter, double x, double baseline, const QFont& font, const QColor& color,
              const QString& text) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(x, baseline), text);
}

// The pill behind a type text: the type colour darkened to a third, opaque.
QColor darkened(std::uint32_t argb) {
    // Works on the lowest byte only, so the shifts pick the channel and the alpha is left out:
    // 0xFFFFB300 becomes (81, 57, 0).
    const auto dim = [](std::uint32_t c) { return int(double(c & 0xFF) * 0.32); };
    return QColor(dim(argb >> 16), dim(argb >> 8), dim(argb));
}

}  // namespace

// Each metrics object is built from the font its texts are drawn in, so the measured widths match
// what appears.
GridCellPainter::GridCellPainter()
    : nameFont_(gridFont(10)),
      badgeFont_(gridFont(11)),
      stripPillFont_(gridFont(8)),
      pillFont_(gridFont(9)),
      nameMetrics_(nameFont_),
      badgeMetrics_(badgeFont_),
      stripPillMetrics_(stripPillFont_),
      pillMetrics_(pillFont_) {}

const GridCellPainter::TextRun& GridCellPainter::run(TextRuns& runs, const std::string& key, const QString& text,
                                                     const QFont& font, const QFontMetricsF& metrics,
                                                     std::optional<double> width) const {
    // On a hit the text, font and width passed in are ignored, so within one map the key must
    // settle both the text and the font.
    auto found = runs.find(key);
    if (found != runs.end()) return found->second;
    TextRun run;
    run.width = width ? *width : metrics.horizontalAdvance(text);
    run.laidOut = QStaticText(text);
    // Left to itself, QStaticText guesses whether a text is markup, and a file named "<b>a</b>"
    // would show as a bold a.
    run.laidOut.setTextFormat(Qt::PlainText);
    run.laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    // Does the layout now, for an untransformed painter, so that the drawing calls need not.
    run.laidOut.prepare(QTransform(), font);
    return runs.emplace(key, std::move(run)).first->second;
}

const GridCellPainter::TextRun& GridCellPainter::fittedName(const std::string& name, double maxWidth) const {
    // The key is the name, a NUL and the raw bytes of the width, so a name is fitted anew for each
    // width. Resizing cells therefore adds an entry per name and width, which the limit in
    // endFrame() holds in check.
    std::string key = name;
    key.push_back('\0');
    char bits[sizeof maxWidth];
    std::memcpy(bits, &maxWidth, sizeof maxWidth);
    key.append(bits, sizeof bits);
    auto found = fittedNames_.find(key);
    if (found != fittedNames_.end()) return found->second;
    double width = 0;
    const QString shown = ellipsize(QString::fromStdString(name), nameMetrics_, maxWidth, &width);
    // Stores under the key just missed and passes on the width that ellipsize measured, so the
    // text is not measured twice.
    return run(fittedNames_, key, shown, nameFont_, nameMetrics_, width);
}

// A map over the limit is emptied whole, and the next frame lays out again just the texts it
// draws. References returned by run() and fittedName() must not be kept past this call.
void GridCellPainter::endFrame() const {
    // Between frames, so that no text a frame is drawing goes away under it.
    for (TextRuns* runs : {&fittedNames_, &stripPillTexts_, &pillTexts_})
        if (runs->size() > kTextRunsKept) runs->clear();
}

void GridCellPainter::drawRun(QPainter& painter, double x, double baseline, const QFont& font,
                              const QFontMetricsF& metrics, const QColor& color, const TextRun& run) const {
    painter.setFont(font);
    painter.setPen(color);
    // A laid-out text is placed by its top left corner, not its baseline.
    painter.drawStaticText(QPointF(x, baseline - metrics.ascent()), run.laidOut);
}

void GridCellPainter::paintPicture(QPainter& painter, const GridCellFrame& cell, const QRectF& inner, bool turned,
                                   double devicePixelRatio, GridPictureCache* pictures) const {
    if (cell.image) {
        const GridTexture& image = *cell.image;
        // A quarter or three-quarter turn swaps the sides the picture takes up, while two turns
        // keep them.
        const bool odd = turned && cell.quarterTurns % 2 != 0;
        const double w = image.width();
        const double h = image.height();
        // The largest scale at which the whole picture fits. For 400 x 200 in an area of 200 x 96
        // it is 0.48 upright, giving 192 x 96; turned once it is 0.24, giving 96 x 48 before the
        // rotation and 48 x 96 after it.
        const double scale = std::min(inner.width() / (odd ? h : w), inner.height() / (odd ? w : h));
        const QSizeF drawn(w * scale, h * scale);
        // Only the transform changes, so only it is put back: a save() allocates a whole
        // painter state, and the allocator's lock it takes is the one every thumbnail worker
        // takes too, for every cell of every frame.
        const QTransform world = painter.worldTransform();
        // With the origin at the middle of the area, the rotation turns the picture about its own
        // centre, and the target rectangle is laid evenly around that point.
        painter.translate(inner.center());
        // Qt's y axis points down, so positive degrees turn clockwise, as positive quarter turns
        // do.
        if (turned && cell.quarterTurns != 0) painter.rotate(double(cell.quarterTurns) * 90);
        drawTexture(painter, image, QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn),
                    QRectF(0, 0, w, h), devicePixelRatio, pictures);
        painter.setWorldTransform(world);
    } else if (cell.item->isFolder) {
        // Only a folder without an image gets the glyph; one with an image shows that image like a
        // file does.
        drawFolderGlyph(painter, inner, kFolder);
    } else {
        fillAliased(painter, inner, kPlaceholder, 4);
    }
}

void GridCellPainter::paintUnknownCountBadge(QPainter& painter, const GridRectF& rect) const {
    const QPointF center(rect.right - 18, rect.top + 18);
    fillDisc(painter, center, 8, kBadgeDisc);
    const QString mark = QStringLiteral("?");
    // The text is placed by its left end and baseline, so half its width goes off to the left, and
    // 4 below the centre sets the mark upright in the middle of the disc.
    drawText(painter, center.x() - badgeMetrics_.horizontalAdvance(mark) / 2, center.y() + 4, badgeFont_,
             kQuestionMark, mark);
}

void GridCellPainter::paintAliasBadge(QPainter& painter, const GridCellFrame& cell, double devicePixelRatio,
                                      GridPictureCache* pictures) const {
    const GridRectF& r = cell.rect;
    // A box of 46 x 34 whose lower edge ends 10 above the name strip.
    const QRectF badge = edges(r.left + 8, r.bottom - 60, r.left + 54, r.bottom - 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAliasBadge);
    // The dark ground stays visible when the origin has no image yet or an empty one.
    painter.drawRect(badge);
    if (cell.aliasOriginImage && cell.aliasOriginImage->width() > 0 && cell.aliasOriginImage->height() > 0) {
        // Fill the badge with the middle of the origin's picture.
        const double w = cell.aliasOriginImage->width();
        const double h = cell.aliasOriginImage->height();
        // The larger ratio, so the picture covers the badge and the excess is cut off evenly. An
        // origin of 400 x 300 gets max(0.115, 0.113) = 0.115, which shows its full width and about
        // 296 of its 300 rows.
        const double scale = std::max(badge.width() / w, badge.height() / h);
        const QSizeF source(badge.width() / scale, badge.height() / scale);
        const QRectF sourceRect(QPointF((w - source.width()) / 2, (h - source.height()) / 2), source);
        drawTexture(painter, *cell.aliasOriginImage, badge, sourceRect, devicePixelRatio, pictures);
    }
    strokeRounded(painter, badge, 0, Qt::white, 1.5);
}

void GridCellPainter::paintNameStrip(QPainter& painter, const GridCellFrame& cell, const GridFrame&) const {
    const PBGridItem& item = *cell.item;
    const GridRectF& r = cell.rect;
    const double stripTop = r.bottom - kStripHeight;
    fillAliased(painter, edges(r.left, stripTop, r.right, r.bottom), kStrip);

    // Fitted to leave 4 free on each side of the cell; the pills are not counted, so they take
    // only what a short name leaves over.
    const TextRun& name = fittedName(gridCellName(item), r.width() - 8);
    const double nameWidth = name.width;
    const QColor nameColor = item.isPreviewSource ? kPreviewSourceName : item.isAlias ? kAliasName : QColor(Qt::white);
    const double cx = centerX(r);
    drawRun(painter, cx - nameWidth / 2, r.bottom - 4.5, nameFont_, nameMetrics_, nameColor, name);

    if (item.isFolder || item.fileType.empty()) return;
    const TextRun& type = run(stripPillTexts_, item.fileType, QString::fromStdString(item.fileType), stripPillFont_,
                              stripPillMetrics_);
    const double t = type.width;
    const double top = (stripTop + r.bottom) / 2 - 5.5;
    const double bottom = top + 11;
    // The name stays centred and the pills follow on its right. In a cell from 0 to 200 with a
    // name 80 wide and a type text of 20, the type pill runs from 146 to 174; an HDR text of 18
    // would need 179 to 205, past the limit of 196, and is left out.
    const double typeLeft = cx + nameWidth / 2 + 6;
    const double typeRight = typeLeft + t + 8;
    // Leaving here drops the HDR pill too, which is placed from the type pill's right edge.
    if (typeRight > r.right - kPillEdgeRoom) return;
    fillRounded(painter, edges(typeLeft, top, typeRight, bottom), 5.5, darkened(item.fileTypeColor));
    drawRun(painter, (typeLeft + typeRight) / 2 - t / 2, bottom - 3, stripPillFont_, stripPillMetrics_,
            QColor::fromRgba(item.fileTypeColor), type);

    if (!item.isHDR) return;
    // Shares the map with the type texts: a file type spelled "HDR" has the same text in the same
    // font, so one entry serves both.
    const TextRun& hdr = run(stripPillTexts_, "HDR", kHDR, stripPillFont_, stripPillMetrics_);
    const double h = hdr.width;
    const double hdrLeft = typeRight + 5;
    const double hdrRight = hdrLeft + h + 8;
    if (hdrRight > r.right - kPillEdgeRoom) return;
    fillRounded(painter, edges(hdrLeft, top, hdrRight, bottom), 3, kHDRPill);
    drawRun(painter, (hdrLeft + hdrRight) / 2 - h / 2, bottom - 3, stripPillFont_, stripPillMetrics_, Qt::black, hdr);
}

void GridCellPainter::paintStatusDots(QPainter& painter, const GridCellFrame& cell, const GridFrame& frame) const {
    const PBGridItem& item = *cell.item;
    const GridRectF& r = cell.rect;
    const double lift = frame.labelsOn ? kStripLift : 0;
    if (item.isOriginalMissing) fillDisc(painter, QPointF(r.left + kDotInset, r.top + kDotInset), kDotRadius, kMissingDot);
    if (item.isWebPublished || item.isWebUploading) {
        // Only an upload blinks, even for a file already published; a file that is just published
        // keeps a steady dot.
        const bool dim = item.isWebUploading && !frame.webUploadBlinkPhase;
        fillDisc(painter, QPointF(r.left + kDotInset, r.bottom - kDotInset - lift), kDotRadius,
                 dim ? kWebDotDim : kWebDot);
    }
    // The dots above are drawn at wide sizes too. From this width on paintWideFileMarks() shows
    // type and edits, so the two do not double up.
    if (r.width() >= kWideCellWidth) return;
    // Narrow cells say with dots what wide ones say with the type pill and the edits badge.
    const double y = r.bottom - kDotInset - lift;
    double x = r.right - kDotInset;
    if (!item.fileType.empty()) {
        fillDisc(painter, QPointF(x, y), kDotRadius, QColor::fromRgba(item.fileTypeColor));
        // Moves on only after a type dot, so the edits dot takes the corner itself when the file
        // has no type.
        x -= kDotPitch;
    }
    if (item.editsMask != 0) fillDisc(painter, QPointF(x, y), kDotRadius, kAmber);
}

void GridCellPainter::paintWideFileMarks(QPainter& painter, const GridCellFrame& cell, const GridFrame& frame,
                                         GridPictureCache* pictures) const {
    const PBGridItem& item = *cell.item;
    const GridRectF& r = cell.rect;
    // With a name strip the strip's pill names the type.
    const bool pillHidden = frame.labelsOn || item.fileType.empty();
    const TextRun* type =
        pillHidden ? nullptr
                   : &run(pillTexts_, item.fileType, QString::fromStdString(item.fileType), pillFont_, pillMetrics_);
    const double t = type ? type->width : 0;
    if (item.editsMask != 0) {
        // The badge's centre ends up 13 above the cell's bottom, level with the centre of the
        // pill, or 29 above it when the name strip is there.
        const double y0 = r.bottom - 20 - (frame.labelsOn ? kStripLift : 0);
        // The badge sits left of the pill, or at the cell's edge without one. A type text of 24
        // gives a pill starting 40 from the right edge and a badge centred 53 from it.
        const double anchor = pillHidden ? r.right : r.right - 6 - (t + 10);
        painter.save();
        // The badge is drawn about the origin, so the figure handed to the picture cache does not
        // depend on the cell's position.
        painter.translate(anchor - 13, y0 + 7);
        if (pictures)
            pictures->drawShape(painter, "edits", QRectF(-8, -8, 16, 16), [](QPainter& p) { drawEditsBadge(p, {}); });
        else
            drawEditsBadge(painter, {});
        painter.restore();
    }
    if (pillHidden) return;
    const QRectF pill = edges(r.right - 6 - (t + 10), r.bottom - 20, r.right - 6, r.bottom - 6);
    fillRounded(painter, pill, 7, QColor::fromRgba(item.fileTypeColor));
    drawRun(painter, pill.center().x() - t / 2, pill.bottom() - 4, pillFont_, pillMetrics_, Qt::white, *type);
}

void GridCellPainter::paintCompactStars(QPainter& painter, const GridCellFrame& cell, const GridFrame& frame,
                                        GridPictureCache* pictures) const {
    const GridRectF& r = cell.rect;
    const std::int64_t n = cell.item->rating;
    // Stars 9 wide with gaps of 2. Three of them span 31, with centres at 4.5, 15.5 and 26.5, and
    // the plate behind reaches 4 further on either side. The caller passes ratings of 1 or more
    // only.
    const double span = 9.0 * double(n) + 2.0 * double(n - 1);
    const double x0 = centerX(r) - span / 2;
    // The plate reaches 7.5 below this line, so it ends 0.5 above the name strip, or 2.5 above the
    // cell's bottom without labels.
    const double y = r.bottom - (frame.labelsOn ? 24 : 10);
    // Drawn about (x0, y): the same figure on every cell with this rating.
    const auto stars = [n, span](QPainter& p) {
        fillAliased(p, edges(-4, -7.5, span + 4, 7.5), kStrip, 3);
        for (std::int64_t k = 0; k < n; ++k) p.fillPath(starPath(QPointF(4.5 + 11.0 * double(k), 0), 4.5), kStar);
    };
    painter.save();
    painter.translate(x0, y);
    if (pictures)
        pictures->drawShape(painter, "stars " + std::to_string(n), edges(-4, -7.5, span + 4, 7.5), stars);
    else
        stars(painter);
    painter.restore();
}

void GridCellPainter::paintCell(QPainter& painter, const GridCellFrame& cell, const GridFrame& frame,
                                double devicePixelRatio, GridPictureCache* pictures) const {
    const PBGridItem& item = *cell.item;
    const GridRectF& r = cell.rect;
    const double w = r.width();
    // The margin follows the width and is used on all four sides: a cell 200 wide keeps 4 free.
    const double inset = w * kInsetShare;
    paintPicture(painter, cell, toQt(r).adjusted(inset, inset, -inset, -inset), true, devicePixelRatio, pictures);

    if (item.isFolder && item.subCount < 0) paintUnknownCountBadge(painter, r);
    if (item.isFolder && item.isSharedFolder) drawSharedFolderBadge(painter, QPointF(r.left + 19, r.top + 19));
    if (cell.showsAliasBadge) paintAliasBadge(painter, cell, devicePixelRatio, pictures);
    if (item.labelColor)
        strokeRounded(painter, toQt(r).adjusted(1.5, 1.5, -1.5, -1.5), 4, QColor::fromRgba(*item.labelColor), 3);
    // Folders have their name strip even with labels off.
    if (frame.labelsOn || item.isFolder) paintNameStrip(painter, cell, frame);
    // Files under 48 wide show no dots, those from 48 up to 120 show the full set, and from 120 on
    // the missing and web dots remain beside the wide marks.
    if (!item.isFolder && w >= kDotsCellWidth) paintStatusDots(painter, cell, frame);
    if (!item.isFolder && w >= kWideCellWidth) paintWideFileMarks(painter, cell, frame, pictures);
    // A rating row takes the place of the compact stars, even when the rating is 0.
    if (cell.ratingRow)
        drawRatingRow(painter, *cell.ratingRow, item.rating);
    else if (item.rating >= 1)
        paintCompactStars(painter, cell, frame, pictures);
    // This frame lies 0.5 to 4.5 outside the cell, so the space around the cell must be free to
    // paint on. The drop frame lies 1.5 to 4.5 inside, so both can be seen at once.
    if (cell.selected) strokeRounded(painter, toQt(r).adjusted(-2.5, -2.5, 2.5, 2.5), 6, kSelection, 4);
    if (cell.dropTarget) strokeRounded(painter, toQt(r).adjusted(3, 3, -3, -3), 6, kAmber, 3);
}

// Passes false for the turn, so quarterTurns is ignored, and gives no picture cache; badges, names
// and frames are left out.
void GridCellPainter::paintExitingCell(QPainter& painter, const GridCellFrame& cell, double devicePixelRatio) const {
    const double inset = cell.rect.width() * kInsetShare;
    paintPicture(painter, cell, toQt(cell.rect).adjusted(inset, inset, -inset, -inset), false, devicePixelRatio,
                 nullptr);
}

}  // namespace vt
