// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/SharedGallery/SharedPhotoGrid.h"

#include "Platform/UI/PlainTextToolTip.h"
#include "Platform/UI/SpokeSpinner.h"
#include "Publish/SharedGallery/SharedThumbnailDecoder.h"

#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHelpEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vt {

namespace {

// Paints shared photos as a grid of thumbnail tiles with their file names, and offers opening,
// saving and a tooltip for the photo under the pointer. Painting, hit testing and the widget's
// height all take their geometry from layoutFor(), which keeps them in agreement. A new photo list
// empties the thumbnail cache, and each thumbnail is decoded when its cell is first painted. The
// set of downloading record names decides which tiles carry a spinner and whether the timer runs.
// Opening and saving are left to the onOpen and onSave callbacks.
QImage imageOf(const platform::Picture& picture) {
    const int channels = picture.channels();
    const int bits = picture.bitsPerComponent();
    // Any other layout gives a null image, for which the grid paints the photo symbol.
    if ((channels != 3 && channels != 4) || (bits != 8 && bits != 16)) return {};
    QImage image(picture.width(), picture.height(), QImage::Format_RGBA8888);
    if (image.isNull()) return {};
    for (int y = 0; y < picture.height(); ++y) {
        auto* out = image.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const std::size_t first = std::size_t(x) * std::size_t(channels);
            for (int c = 0; c < 4; ++c) {
                // Stays at 255 for the fourth channel of a three-channel picture, which makes it
                // opaque.
                std::uint8_t v = 255;
                // A 16-bit sample keeps its high byte: 65535 becomes 255 and 32768 becomes 128.
                if (c < channels) v = bits == 8 ? picture.row(y)[first + c] : std::uint8_t(picture.row16(y)[first + c] >> 8);
                out[x * 4 + c] = v;
            }
        }
    }
    return image;
}

// Both rowHeight() and paintEvent() measure with this font; if they differed, names would no
// longer fit the height kept for them.
QFont nameFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(10);
    return font;
}

QColor secondaryGridColour(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.55);
    return c;
}

// The "photo" symbol: a framed landscape with a sun.
void paintPhotoSymbol(QPainter& painter, const QRectF& tile, const QColor& colour) {
    // The offsets below are relative to this box of 28 by 22, so the symbol keeps its size
    // whatever the tile's width.
    const QRectF box(tile.center() - QPointF(14, 11), QSizeF(28, 22));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 3, 3);
    QPainterPath hills;
    hills.moveTo(box.left() + 3, box.bottom() - 3);
    hills.lineTo(box.left() + 11, box.top() + 10);
    hills.lineTo(box.left() + 17, box.bottom() - 7);
    hills.lineTo(box.left() + 21, box.top() + 13);
    hills.lineTo(box.right() - 3, box.bottom() - 3);
    hills.closeSubpath();
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawPath(hills);
    painter.drawEllipse(QPointF(box.right() - 7, box.top() + 6), 2.6, 2.6);
    painter.restore();
}

}  // namespace

SharedPhotoGrid::Layout SharedPhotoGrid::layoutFor(int width) {
    Layout layout;
    const int available = std::max(0, width - 2 * inset);
    // Each column but the last needs a gap after it, so one extra gap is added to the width before
    // dividing. If the minimum were 100 and the gap 10, a width of 320 would give 330 / 110 = 3
    // columns, and 319 only 2. A very narrow widget still gets one column.
    layout.columns = std::max(1, (available + columnSpacing) / (minimumColumnWidth + columnSpacing));
    const int spare = available - columnSpacing * (layout.columns - 1);
    // Columns share the spare width up to the maximum. Below the minimum they do not shrink, so a
    // single column may be wider than the widget.
    layout.columnWidth = std::clamp(spare / layout.columns, minimumColumnWidth, maximumColumnWidth);
    const int used = layout.columns * layout.columnWidth + columnSpacing * (layout.columns - 1);
    // Centres what the maximum width or the integer division leaves over, and never starts left of
    // the inset.
    layout.left = inset + std::max(0, (available - used) / 2);
    return layout;
}

SharedPhotoGrid::SharedPhotoGrid(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spinnerTimer_.setInterval(platform::SpokeSpinnerLook::standard.intervalMs);
    connect(&spinnerTimer_, &QTimer::timeout, this, [this] {
        spinnerPhase_ = (spinnerPhase_ + 1) % platform::SpokeSpinnerLook::standard.spokes;
        // Only the tiles with a spinner are repainted on a tick, not the whole grid.
        for (std::size_t i = 0; i < photos_.size(); ++i)
            if (downloading_.count(photos_[i].id.recordName)) update(tileRect(int(i)));
    });
}

void SharedPhotoGrid::setPhotos(std::vector<SharedPhoto> photos) {
    photos_ = std::move(photos);
    // The cache goes by record name, so without this a photo that keeps its name would keep its
    // old picture too.
    thumbnails_.clear();
    // Needs the new photo count, so it follows the assignment.
    updateHeight();
    update();
}

void SharedPhotoGrid::setDownloading(std::set<std::string> recordNames) {
    downloading_ = std::move(recordNames);
    // The timer runs only while something is downloading. One already running is left alone, as a
    // restart would put off its next tick.
    if (downloading_.empty()) spinnerTimer_.stop();
    else if (!spinnerTimer_.isActive()) spinnerTimer_.start();
    update();
}

int SharedPhotoGrid::rowHeight() const {
    return tileHeight + nameGap + QFontMetrics(nameFont(font())).height();
}

QRect SharedPhotoGrid::cellRect(int index) const {
    const Layout layout = layoutFor(width());
    // Cells fill row by row: with 3 columns, index 7 lands in row 2, column 1, both counted from
    // 0.
    const int row = index / layout.columns, column = index % layout.columns;
    return QRect(layout.left + column * (layout.columnWidth + columnSpacing), inset + row * (rowHeight() + rowSpacing),
                 layout.columnWidth, rowHeight());
}

QRect SharedPhotoGrid::tileRect(int index) const {
    QRect cell = cellRect(index);
    return QRect(cell.left(), cell.top(), cell.width(), tileHeight);
}

// The whole cell counts, name included. A point in a gap or margin, or past the last photo, gives
// -1.
int SharedPhotoGrid::indexAt(const QPoint& point) const {
    for (int i = 0; i < int(photos_.size()); ++i)
        if (cellRect(i).contains(point)) return i;
    return -1;
}

int SharedPhotoGrid::heightForWidth(int width) const {
    // With no rows the formula below would subtract a row gap, so an empty grid is just its two
    // insets.
    if (photos_.empty()) return 2 * inset;
    const int columns = layoutFor(width).columns;
    // Rounds up, so a partly filled last row counts: 7 photos in 3 columns give 9 / 3 = 3 rows.
    const int rows = (int(photos_.size()) + columns - 1) / columns;
    return 2 * inset + rows * rowHeight() + (rows - 1) * rowSpacing;
}

void SharedPhotoGrid::updateHeight() { setMinimumHeight(heightForWidth(width())); }

void SharedPhotoGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width can change the number of columns and so the height. The height depends on the
    // width alone, so a further resize caused by this call settles at the same value.
    updateHeight();
}

// Returns the cached picture, decoding it on first use, or null when there is none to show. The
// image belongs to the cache, so the pointer must not be kept beyond the next setPhotos().
const QImage* SharedPhotoGrid::thumbnail(const SharedPhoto& photo) {
    auto found = thumbnails_.find(photo.id.recordName);
    if (found == thumbnails_.end()) {
        QImage image;
        if (photo.thumbnailData) {
            // Enough pixels for the widest tile on this screen, no more.
            const int longSide = int(std::ceil(maximumColumnWidth * devicePixelRatioF()));
            if (auto picture = SharedThumbnailDecoder::decode(*photo.thumbnailData, longSide)) image = imageOf(*picture);
        }
        // A null image is stored as well, so a photo with missing or undecodable data is not tried
        // again on each repaint.
        found = thumbnails_.emplace(photo.id.recordName, std::move(image)).first;
    }
    return found->second.isNull() ? nullptr : &found->second;
}

// Only looks in the cache and decodes nothing, so it is false for a photo whose cell has not been
// painted yet.
bool SharedPhotoGrid::hasThumbnailImage(const std::string& recordName) const {
    auto found = thumbnails_.find(recordName);
    return found != thumbnails_.end() && !found->second.isNull();
}

void SharedPhotoGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QFont font = nameFont(this->font());
    const QFontMetrics metrics(font);
    const QColor dim = secondaryGridColour(palette());
    for (int i = 0; i < int(photos_.size()); ++i) {
        const QRect cell = cellRect(i);
        // Besides saving paint work, this puts off decoding a thumbnail until its cell has to be
        // drawn.
        if (!cell.intersects(event->rect())) continue;
        const SharedPhoto& photo = photos_[std::size_t(i)];
        const QRectF tile = tileRect(i);
        QPainterPath rounded;
        rounded.addRoundedRect(tile, 4, 4);
        painter.fillPath(rounded, QColor(0, 0, 0, 64));
        if (const QImage* image = thumbnail(photo)) {
            QSizeF size = image->size();
            // Fits the whole picture inside the tile, enlarging small ones too; the tile's dark
            // fill shows in the strips left over.
            size.scale(tile.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(0, 0), size);
            target.moveCenter(tile.center());
            painter.drawImage(target, *image);
        } else {
            paintPhotoSymbol(painter, tile, dim);
        }
        if (downloading_.count(photo.id.recordName)) {
            QRectF spinner(0, 0, 18, 18);
            spinner.moveCenter(tile.center());
            QPainterPath back;
            // A dark disc 30 across, 6 more than the spinner on each side, keeps the white spokes
            // visible on a bright picture.
            back.addEllipse(spinner.adjusted(-6, -6, 6, 6));
            painter.fillPath(back, QColor(0, 0, 0, 110));
            platform::paintSpokeSpinner(painter, spinner, spinnerPhase_, Qt::white, platform::SpokeSpinnerLook::standard);
        }
        painter.setFont(font);
        painter.setPen(dim);
        // Uses the same parts as rowHeight(), so the name ends at the cell's bottom edge. Long
        // names are shortened in the middle, which keeps the extension readable.
        const QRect name(cell.left(), cell.top() + tileHeight + nameGap, cell.width(), metrics.height());
        // drawText with a plain string never interprets markup.
        painter.drawText(name, Qt::AlignHCenter | Qt::AlignVCenter,
                         metrics.elidedText(QString::fromStdString(photo.filename), Qt::ElideMiddle, cell.width()));
    }
}

void SharedPhotoGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const int index = indexAt(event->position().toPoint());
    if (index >= 0 && event->button() == Qt::LeftButton && onOpen) onOpen(photos_[std::size_t(index)]);
}

void SharedPhotoGrid::contextMenuEvent(QContextMenuEvent* event) {
    const int index = indexAt(event->pos());
    if (index < 0) return;
    // A copy, because exec() below runs an event loop in which setPhotos() may replace the list; a
    // reference into it could then dangle.
    const SharedPhoto photo = photos_[std::size_t(index)];
    QMenu menu(this);
    menu.addAction(QCoreApplication::translate("SharedPhotoGrid", "Open"), this, [this, photo] {
        if (onOpen) onOpen(photo);
    });
    menu.addAction(QCoreApplication::translate("SharedPhotoGrid", "Save…"), this, [this, photo] {
        if (onSave) onSave(photo);
    });
    menu.exec(event->globalPos());
}

QString SharedPhotoGrid::toolTipText(const SharedPhoto& photo) {
    QStringList lines{QString::fromStdString(photo.filename)};
    // Sizes below 1 in either direction are taken as unknown, and the line is left out.
    if (photo.width >= 1 && photo.height >= 1)
        lines << QString::number(photo.width) + QStringLiteral(" × ") + QString::number(photo.height);
    if (photo.captureDate) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(photo.captureDate->time_since_epoch()).count();
        // Gives the capture time in the local time zone of the person viewing; the locale's short
        // formats are applied below.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms);
        const QLocale locale;
        lines << locale.toString(when.date(), QLocale::ShortFormat) + QStringLiteral(" ") +
                     locale.toString(when.time(), QLocale::ShortFormat);
    }
    return lines.join(QLatin1Char('\n'));
}

bool SharedPhotoGrid::event(QEvent* event) {
    // Tooltips are made on demand for the cell under the pointer. Passing the cell's rectangle
    // makes Qt hide the tip once the pointer leaves that cell.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = indexAt(help->pos());
        if (index < 0) {
            // Over a gap or margin, a tip still showing for a neighbouring photo is taken down.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // Tooltips guess at rich text; these names come from someone else, so they are shown
        // exactly as written.
        QToolTip::showText(help->globalPos(), platform::plainTextToolTip(toolTipText(photos_[std::size_t(index)])), this,
                           cellRect(index));
        return true;
    }
    return QWidget::event(event);
}

}  // namespace vt
