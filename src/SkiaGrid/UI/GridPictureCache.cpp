// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridPictureCache.h"

#include "Platform/UI/RowBandPainting.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace vt {

namespace {

// Sub-pixel phases closer than this share a picture: far below what filtering can show.
constexpr double kPhaseSteps = 4096;

// Keeps finished drawings as bitmaps in device pixels and copies them on later frames. draw and
// drawShape describe a request as a Key and pass it to drawKept, which renders a picture on the
// first request and then copies it to a whole-pixel position; when canKeep refuses the painter's
// state, both paint directly. Each use stamps the entry with the current frame number. endFrame
// has to follow the drawing of each frame, because it compares those stamps to choose what to drop
// and then moves the number on.
bool quarterTurnsOnly(const QTransform& t) {
    return t.isAffine() && ((t.m12() == 0 && t.m21() == 0) || (t.m11() == 0 && t.m22() == 0));
}

}  // namespace

// Mixes in each field that Key's comparison looks at, so equal keys hash alike. The running seed
// makes order count, so that swapped widths and heights do not simply cancel out.
std::size_t GridPictureCache::KeyHash::operator()(const Key& key) const {
    std::size_t seed = key.textureID;
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    for (double v : key.linear) mix(std::hash<double>{}(v));
    mix(std::hash<std::int64_t>{}(key.phaseX));
    mix(std::hash<std::int64_t>{}(key.phaseY));
    for (double v : key.rects) mix(std::hash<double>{}(v));
    mix(std::hash<std::string>{}(key.shape));
    return seed;
}

// Opacity, clipping and composition mode are neither in the Key nor handed to the picture's own
// painter, so only their plain values are accepted.
bool GridPictureCache::canKeep(const QPainter& painter, const QTransform& toDevice) {
    return quarterTurnsOnly(toDevice) && painter.opacity() == 1 && !painter.hasClipping() &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

void GridPictureCache::draw(QPainter& painter, std::uint32_t textureID, const QImage& bitmap, const QRectF& target,
                            const QRectF& source) {
    if (target.isEmpty() || source.isEmpty()) return;
    // From the target's corner to device pixels.
    const QTransform toDevice = QTransform::fromTranslate(target.x(), target.y()) * painter.deviceTransform();
    if (!canKeep(painter, toDevice)) {
        painter.drawImage(target, bitmap, source);
        return;
    }
    const QRectF area(0, 0, target.width(), target.height());
    Key key;
    key.textureID = textureID;
    key.rects = {target.width(), target.height(), source.x(), source.y(), source.width(), source.height()};
    drawKept(painter, std::move(key), toDevice, area,
             [&](QPainter& picture) { picture.drawImage(area, bitmap, source); });
}

void GridPictureCache::drawShape(QPainter& painter, std::string shape, const QRectF& area,
                                 const std::function<void(QPainter&)>& paint) {
    const QTransform toDevice = painter.deviceTransform();
    if (!canKeep(painter, toDevice)) {
        paint(painter);
        return;
    }
    Key key;
    key.shape = std::move(shape);
    // The corner belongs in the key here, because this transform starts at the painter's origin
    // and not at the area's corner.
    key.rects = {area.x(), area.y(), area.width(), area.height(), 0, 0};
    drawKept(painter, std::move(key), toDevice, area, paint);
}

void GridPictureCache::drawKept(QPainter& painter, Key key, const QTransform& toDevice, const QRectF& area,
                                const std::function<void(QPainter&)>& paint) {
    // floor rather than truncation keeps the phase from 0 up to 1 for negative positions too:
    // -3.25 splits into -4 and 0.75, which is stored as step 3072.
    const double wholeX = std::floor(toDevice.dx());
    const double wholeY = std::floor(toDevice.dy());
    const QTransform local(toDevice.m11(), toDevice.m12(), toDevice.m21(), toDevice.m22(), toDevice.dx() - wholeX,
                           toDevice.dy() - wholeY);
    key.linear = {local.m11(), local.m12(), local.m21(), local.m22()};
    key.phaseX = std::llround(local.dx() * kPhaseSteps);
    key.phaseY = std::llround(local.dy() * kPhaseSteps);

    auto found = entries_.find(key);
    if (found == entries_.end()) {
        // One pixel of margin round the covered pixels for the anti-aliased edges.
        const QRect bounds = local.mapRect(area).toAlignedRect().adjusted(-1, -1, 1, 1);
        // A 40 × 30 area at phase 0.5, 0 and scale 1 covers 41 × 30 pixels, so its picture is 43 ×
        // 32 with offset -1, -1.
        Entry entry;
        entry.picture = QImage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        if (entry.picture.isNull()) {
            paint(painter);
            return;
        }
        entry.picture.fill(Qt::transparent);
        entry.offset = bounds.topLeft();
        {
            // The inner scope ends this painter before the image it paints on is moved into the
            // map.
            QPainter picture(&entry.picture);
            picture.setRenderHints(painter.renderHints());
            picture.setTransform(local * QTransform::fromTranslate(-bounds.x(), -bounds.y()));
            platform::paintInRowBands(picture, area, paint);
        }
        ++made_;
        // The size is read before the entry is moved from on the next line.
        bytes_ += entry.picture.sizeInBytes();
        found = entries_.emplace(std::move(key), std::move(entry)).first;
    }
    Entry& entry = found->second;
    entry.lastFrame = frame_;

    // Copied in device pixels: no filtering, so the smooth hint would only slow the copy. The
    // transforms and the hint are put back by hand: a save() allocates a whole painter state
    // under the allocator's lock, which the thumbnail workers hold often, for every cell.
    const QTransform world = painter.worldTransform();
    const bool worldEnabled = painter.worldMatrixEnabled();
    const bool viewEnabled = painter.viewTransformEnabled();
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setViewTransformEnabled(false);
    painter.setWorldTransform(QTransform());
    const QTransform base = painter.deviceTransform();
    // With the view and world transforms out of the way, `base` holds the device's own scale.
    // Undoing it makes one unit one device pixel: a scale of 2 is met with 0.5.
    painter.setWorldTransform(QTransform::fromScale(1 / base.m11(), 1 / base.m22()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // What is left of the device transform is the painter's own offset, in whole pixels.
    const QTransform copy = painter.deviceTransform();
    // wholeX and wholeY already contain the painter's offset, so it is subtracted here to keep it
    // from counting twice.
    painter.drawImage(QPointF(wholeX + entry.offset.x() - copy.dx(), wholeY + entry.offset.y() - copy.dy()),
                      entry.picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.setViewTransformEnabled(viewEnabled);
    painter.setWorldTransform(world);
    // Restored last, because setWorldTransform switches the world matrix on.
    painter.setWorldMatrixEnabled(worldEnabled);
}

void GridPictureCache::endFrame() {
    if (bytes_ > budget_) {
        std::vector<std::pair<std::uint64_t, const Key*>> older;
        for (const auto& [key, entry] : entries_)
            if (entry.lastFrame < frame_) older.emplace_back(entry.lastFrame, &key);
        std::sort(older.begin(), older.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Key> drop;
        std::int64_t bytes = bytes_;
        // Oldest first, until the rest fits: with a budget of 96 MiB, 100 held and older pictures
        // of 3, 2 and 5 MiB, the first two go and 95 MiB remain.
        for (const auto& [lastFrame, key] : older) {
            if (bytes <= budget_) break;
            bytes -= entries_.at(*key).picture.sizeInBytes();
            drop.push_back(*key);
        }
        // `drop` holds copies, so the key given to erase is not part of the node being destroyed.
        for (const Key& key : drop) entries_.erase(key);
        bytes_ = bytes;
    }
    ++frame_;
}

}  // namespace vt
