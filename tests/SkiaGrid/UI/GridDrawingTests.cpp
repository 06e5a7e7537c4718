// SPDX-License-Identifier: GPL-3.0-or-later
#include "../GridTestSupport.h"
#include "PixelDifference.h"
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "SkiaGrid/UI/TextEllipsis.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>

namespace vt {
namespace {

// Items of every kind the grid draws differently, in this order.
enum Cell : std::size_t {
    kPhoto,         // a wide thumbnail, selected, rated 3
    kPlaceholder,   // no thumbnail yet, rated 3
    kTurned,        // a wide thumbnail with a pending quarter turn
    kUnknownFolder, // folder of unknown size: the "?" badge
    kEmptyFolder,   // folder with no entries, shared
    kPills,         // short name, type and HDR pills, edits, web upload
    kLongName,      // a name too long for its strip: no room for pills
    kLabelled,      // colour label, missing original, alias origin
    kCount
};

constexpr std::uint32_t kTypeColor = 0xFF1E90FF;

GridItemList drawingItems() {
    GridItemList items = test::gridItems(kCount);
    items[kPhoto]->rating = 3;
    items[kPlaceholder]->rating = 3;
    items[kUnknownFolder]->isFolder = true;
    items[kUnknownFolder]->subCount = -1;
    items[kUnknownFolder]->name = "Unsorted";
    items[kEmptyFolder]->isFolder = true;
    items[kEmptyFolder]->subCount = 0;
    items[kEmptyFolder]->name = "Shared";
    items[kEmptyFolder]->isSharedFolder = true;
    items[kPills]->name = "a.dng";
    items[kPills]->fileType = "DNG";
    items[kPills]->fileTypeColor = kTypeColor;
    items[kPills]->isHDR = true;
    items[kPills]->editsMask = 1;
    items[kPills]->isWebUploading = true;
    items[kLongName]->name = "A very long name of a photograph, e\u0301te\u0301 \U0001F469\u200D\U0001F4BB.jpeg";
    items[kLongName]->fileType = "JPEG";
    items[kLongName]->fileTypeColor = kTypeColor;
    items[kLongName]->isHDR = true;
    items[kLabelled]->labelColor = 0xFFE53935;
    items[kLabelled]->isOriginalMissing = true;
    items[kLabelled]->aliasOriginURL = "/elsewhere/original.jpg";
    return items;
}

// Renders the grid's frames offscreen at the cell sizes and device pixel ratios the
// parameters give, and probes the pixels that tell the drawing rules apart.
class GridDrawingTest : public ::testing::TestWithParam<std::tuple<double, double>> {
protected:
    void SetUp() override {
        test::uiTestApplication();
        view = std::make_unique<PBSkiaGridView>(nullptr, options());
        view->resize(800, 800);
        core().setFrameSize(800, 800, false);
        core().setItems(items);
        core().setThumbnailSize(thumb());
        core().setSelectedItemID(items[kPhoto]->itemID);
        clock.advance(1.1);
        for (std::size_t i : {kPhoto, kTurned, kPills, kLongName, kLabelled})
            core().setThumbnail(test::solidPicture(300, 200, 40, std::uint8_t(60 + 20 * i), 180), items[i]->url(), 256);
        clock.advance(0.1);
        core().noteRotationForURL(items[kTurned]->url(), 1);
        platform::MainQueue::drain();
    }

    static GridThumbnails::Options options() {
        GridThumbnails::Options o;
        o.budgetBytes = std::int64_t(1) << 30;
        return o;
    }

    double thumb() const { return std::get<0>(GetParam()); }
    double scale() const { return std::get<1>(GetParam()); }
    GridViewCore& core() { return view->core(); }
    bool labelsOn() const { return thumb() >= 120; }

    QImage render() {
        core().setBackingScale(scale());
        const GridFrame frame = core().buildFrame();
        QImage image(QSize(int(frame.width * scale()), int(frame.height * scale())),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale());
        {
            QPainter painter(&image);
            view->framePainter().paint(painter, frame, scale());
        }
        // For a person to look at: VT_GRID_SNAPSHOTS names a folder.
        if (const char* folder = std::getenv("VT_GRID_SNAPSHOTS")) {
            const std::string name = "grid-" + std::to_string(int(thumb())) + "@" + std::to_string(int(scale())) + "x.png";
            image.save(QString::fromStdString(std::string(folder) + "/" + name));
        }
        return image;
    }

    GridRectF cell(std::size_t index) { return GridRectF::from(core().cellRectForIndex(index)); }

    QRgb pixel(const QImage& image, double x, double y) const {
        return image.pixel(int(std::floor(x * scale())), int(std::floor(y * scale())));
    }

    static ::testing::AssertionResult near(QRgb actual, QRgb expected, int tolerance = 3) {
        if (std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
            std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
            std::abs(qBlue(actual) - qBlue(expected)) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << std::hex << actual << " is not " << expected;
    }

    // Along the middle of a cell's strip: where the type pill is (bluish) and whether
    // light grey pixels (the HDR pill) follow it.
    struct StripScan {
        double pillRight = -1;
        bool lightAfterPill = false;
    };
    StripScan scanStrip(const QImage& image, const GridRectF& r) {
        StripScan scan;
        const double y = r.bottom - 8;
        for (double x = r.left; x < r.right; x += 0.5 / scale()) {
            const QRgb p = pixel(image, x, y);
            if (qBlue(p) > qRed(p) + 40) scan.pillRight = x;
            else if (scan.pillRight >= 0 && qRed(p) > 200 && qGreen(p) > 200) scan.lightAfterPill = true;
        }
        return scan;
    }

    test::ManualClockScope clock;
    GridItemList items = drawingItems();
    std::unique_ptr<PBSkiaGridView> view;
};

const QRgb kBackground = qRgb(0x1A, 0x1A, 0x1A);
const QRgb kStar = qRgb(0xFF, 0xCC, 0x00);

TEST_P(GridDrawingTest, DrawsEveryKindOfCell) {
    const QImage shot = render();
    const GridRectF photo = cell(kPhoto);
    const double photoX = (photo.left + photo.right) / 2;

    // Selection ring: a 4-point stroke 2.5 points outside the cell.
    EXPECT_TRUE(near(pixel(shot, photo.left - 2.5, (photo.top + photo.bottom) / 2), qRgb(0x4D, 0x99, 0xFF)));
    EXPECT_TRUE(near(pixel(shot, photo.left + 4, photo.top + 4), kBackground)) << "the picture is letterboxed";

    // A file without a thumbnail shows the placeholder; its compact stars sit 10 points
    // above the bottom without a strip, 24 with one.
    const GridRectF placeholder = cell(kPlaceholder);
    const double placeholderX = (placeholder.left + placeholder.right) / 2;
    EXPECT_TRUE(near(pixel(shot, placeholderX, placeholder.top + thumb() * 0.3), qRgb(0x24, 0x24, 0x24)));
    EXPECT_TRUE(near(pixel(shot, placeholderX, placeholder.bottom - (labelsOn() ? 24 : 10)), kStar));
    EXPECT_FALSE(near(pixel(shot, placeholderX, placeholder.bottom - (labelsOn() ? 10 : 24)), kStar));

    // The name strip from 120 points on: 70% black over the cell's margin.
    const QRgb corner = pixel(shot, placeholder.left + 1, placeholder.bottom - 1);
    EXPECT_TRUE(near(corner, labelsOn() ? qRgb(8, 8, 8) : kBackground, 2));

    // A selected photo wide enough gets the rating row, not compact stars: its first star
    // (slot 1) is filled.
    if (thumb() >= 110) {
        const auto row = PBRatingRow::forCell(photo, labelsOn());
        ASSERT_TRUE(row);
        EXPECT_TRUE(near(pixel(shot, row->slotCenterX(1), row->centerY), kStar));
        EXPECT_FALSE(near(pixel(shot, photoX, photo.bottom - (labelsOn() ? 24 : 10)), kStar));
    }

    // A pending odd quarter turn: the 300 × 200 picture stands 2:3 in the inner square.
    const GridRectF turned = cell(kTurned);
    const double inner = turned.width() * 0.96;
    const double cx = (turned.left + turned.right) / 2;
    const double cy = (turned.top + turned.bottom) / 2;
    const QRgb turnedColor = qRgb(40, 60 + 20 * kTurned, 180);
    EXPECT_TRUE(near(pixel(shot, cx, cy - inner * 0.45), turnedColor)) << "tall";
    EXPECT_TRUE(near(pixel(shot, cx - inner / 3 * 0.9, cy), turnedColor));
    EXPECT_TRUE(near(pixel(shot, cx - inner / 3 - 3, cy - 10), kBackground)) << "narrow";

    // A folder of unknown size: the "?" disc in its top right corner; a known empty one
    // has none.
    const GridRectF unknown = cell(kUnknownFolder);
    EXPECT_TRUE(near(pixel(shot, unknown.right - 18 - 6, unknown.top + 18), qRgb(54, 54, 54)));
    const GridRectF empty = cell(kEmptyFolder);
    EXPECT_TRUE(near(pixel(shot, empty.right - 18 - 6, empty.top + 18), kBackground));

    if (labelsOn() && thumb() >= 200) {
        // Room for both pills after a short name.
        const StripScan pills = scanStrip(shot, cell(kPills));
        EXPECT_GE(pills.pillRight, 0) << "type pill";
        EXPECT_TRUE(pills.lightAfterPill) << "HDR pill";
    }
    if (labelsOn()) {
        // A name that fills the strip leaves no room: no type pill, and so no HDR pill.
        const StripScan crowded = scanStrip(shot, cell(kLongName));
        EXPECT_LT(crowded.pillRight, 0);
    }

    // The colour label ring: 3 points wide, 1.5 inside the cell.
    const GridRectF labelled = cell(kLabelled);
    EXPECT_TRUE(near(pixel(shot, labelled.left + 1.5, (labelled.top + labelled.bottom) / 2), qRgb(0xE5, 0x39, 0x35)));
    EXPECT_TRUE(near(pixel(shot, labelled.left + 9.5, labelled.top + 9.5), qRgb(0xFF, 0x45, 0x3A))) << "missing";
}

// A settled frame copies its thumbnails and figures from pictures kept from earlier frames;
// an animating frame draws everything afresh. Both must show the same.
TEST_P(GridDrawingTest, KeptPicturesShowWhatDrawingAfreshShows) {
    core().setBackingScale(scale());
    GridFrame frame = core().buildFrame();
    const auto paint = [&](const GridFrame& f) {
        QImage image(QSize(int(f.width * scale()), int(f.height * scale())), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale());
        QPainter painter(&image);
        view->framePainter().paint(painter, f, scale());
        return image;
    };
    paint(frame);
    const std::uint64_t made = view->framePainter().pictures().picturesMade();
    EXPECT_GT(made, 0u);
    const QImage kept = paint(frame);
    EXPECT_EQ(view->framePainter().pictures().picturesMade(), made) << "the second frame only copies";
    frame.animating = true;
    const QImage afresh = paint(frame);
    ASSERT_EQ(kept.size(), afresh.size());
    const test::PixelDifference difference = test::pixelDifference(kept, afresh);
    EXPECT_LE(difference.worst, 1);
    EXPECT_LE(difference.differing, kept.width() * kept.height() / 1000);
}

// The scrollbar floats over the grid's right edge: each step of its thumb repaints the grid
// under it. That strip must look as the whole frame does there, without drawing the cells
// away from it or making their pictures again.
TEST_P(GridDrawingTest, AStripShowsWhatTheWholeFrameShowsThere) {
    core().setBackingScale(scale());
    const GridFrame frame = core().buildFrame();
    const auto paint = [&](const QRectF& dirty) {
        QImage image(QSize(int(frame.width * scale()), int(frame.height * scale())), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        image.setDevicePixelRatio(scale());
        QPainter painter(&image);
        view->framePainter().paint(painter, frame, scale(), dirty);
        return image;
    };
    const QImage whole = paint({});
    const std::uint64_t made = view->framePainter().pictures().picturesMade();
    // In whole points, as a widget's repainted area is: a strip through the cells of the last
    // column, one across the middle of the row of the last cell, and one through the part of
    // the selected cell's ring that lies outside the cell.
    const GridRectF last = cell(kLabelled);
    const double middle = std::floor((last.top + last.bottom) / 2);
    const double ring = std::floor(cell(kPhoto).top) - 3;
    const QRectF strips[] = {QRectF(std::floor(frame.width) - 10, 0, 10, frame.height), QRectF(0, middle, frame.width, 3),
                             QRectF(0, ring, frame.width, 2)};
    for (const QRectF& strip : strips) {
        SCOPED_TRACE(strip.y());
        const QImage part = paint(strip);
        const QRect pixels = QRectF(strip.topLeft() * scale(), strip.size() * scale()).toAlignedRect() & whole.rect();
        int differing = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x) differing += part.pixel(x, y) != whole.pixel(x, y);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(view->framePainter().pictures().picturesMade(), made);
    }
    // The first cell lies left of the first strip and above the second: never drawn by either.
    const GridRectF first = cell(0);
    if (first.bottom < middle - 6 && first.right < frame.width - 16) {
        const QPoint centre(int((first.left + first.right) / 2 * scale()), int((first.top + first.bottom) / 2 * scale()));
        EXPECT_EQ(paint(strips[0]).pixel(centre), QColor(Qt::magenta).rgba());
    }
    paint({});
    EXPECT_EQ(view->framePainter().pictures().picturesMade(), made) << "the kept pictures outlived the strips";
}

INSTANTIATE_TEST_SUITE_P(SizesAndScales, GridDrawingTest,
                         ::testing::Combine(::testing::Values(119.0, 120.0, 240.0), ::testing::Values(1.0, 2.0)),
                         [](const auto& info) {
                             return "cell" + std::to_string(int(std::get<0>(info.param))) + "_scale" +
                                    std::to_string(int(std::get<1>(info.param)));
                         });

TEST(GridTextEllipsis, CutsBetweenCharactersOnly) {
    test::uiTestApplication();
    const QFontMetricsF metrics(QFont(QStringLiteral("DejaVu Sans"), 10));
    const QString ellipsis(QChar(0x2026));
    const QString fits = QStringLiteral("short");
    EXPECT_EQ(ellipsize(fits, metrics, 200), fits) << "unchanged when it fits";

    // Accents written as combining marks, a surrogate pair and a joined emoji sequence: no
    // width may cut one of them in two.
    const QString text = QStringLiteral("e\u0301e\u0301 \U0001F469\u200D\U0001F4BB x\U0001F600y\u0308z");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (double width = 0; width <= metrics.horizontalAdvance(text); width += 0.5) {
        double measured = -1;
        const QString shown = ellipsize(text, metrics, width, &measured);
        // The width it hands back is that of what it returns, so the strip centres that.
        EXPECT_DOUBLE_EQ(measured, metrics.horizontalAdvance(shown)) << "for width " << width;
        if (shown == text) continue;
        ASSERT_TRUE(shown.endsWith(ellipsis));
        const qsizetype cut = shown.size() - 1;
        finder.setPosition(cut);
        EXPECT_TRUE(finder.isAtBoundary()) << "cut at " << cut << " for width " << width;
        if (cut > 0) {
            EXPECT_LE(metrics.horizontalAdvance(shown), width);
        }
        // The next character would not have fitted.
        finder.toNextBoundary();
        EXPECT_GT(metrics.horizontalAdvance(text.left(finder.position()) + ellipsis), width);
    }
}

}  // namespace
}  // namespace vt
