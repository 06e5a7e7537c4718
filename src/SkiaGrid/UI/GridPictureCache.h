// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

class QPainter;

namespace vt {

// Thumbnails (and the small figures drawn on every cell) as the device shows them: each one
// filtered or drawn once into a bitmap of its drawn size and then copied pixel for pixel,
// frame after frame, instead of being filtered or rasterised again at every frame. A scroll by whole device pixels keeps a picture's sub-pixel phase, so
// scrolling draws from here; a new size, turn or texture makes a new picture.
class GridPictureCache {
public:
    // `budgetBytes`: pictures beyond it are dropped, least recently drawn first, when a
    // frame ends; pictures drawn in that frame always stay.
    explicit GridPictureCache(std::int64_t budgetBytes = kDefaultBudgetBytes) : budget_(budgetBytes) {}

    static constexpr std::int64_t kDefaultBudgetBytes = std::int64_t(96) << 20;

    // Draws `source` of `bitmap` into `target` through the painter's transform, filtered as
    // the painter would draw it. `textureID` names the bitmap's pixels for as long as they
    // live (never reused for other pixels). Falls back to drawing directly when the painter
    // turns or shears other than by quarter turns, or fades.
    void draw(QPainter& painter, std::uint32_t textureID, const QImage& bitmap, const QRectF& target,
              const QRectF& source);

    // Draws what `paint` draws within `area` (in the painter's coordinates), kept the same
    // way. `shape` names everything the drawing depends on other than the painter's
    // transform: its figure, sizes and colours. Drawn directly where a texture would be.
    void drawShape(QPainter& painter, std::string shape, const QRectF& area,
                   const std::function<void(QPainter&)>& paint);

    // Marks the end of a frame: pictures no frame needs any more go when over budget.
    void endFrame();

    // Pictures filtered so far, and pictures held now: what a frame cost and keeps.
    std::uint64_t picturesMade() const { return made_; }
    std::size_t size() const { return entries_.size(); }
    std::int64_t bytes() const { return bytes_; }

private:
    struct Key {
        std::uint32_t textureID = 0;
        // The transform from the target's corner to the device, less its whole pixels.
        std::array<double, 4> linear{};
        std::int64_t phaseX = 0;
        std::int64_t phaseY = 0;
        std::array<double, 6> rects{};
        std::string shape;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct Entry {
        QImage picture;
        // Where the picture's first pixel lies, relative to the transform's whole pixels.
        QPoint offset;
        std::uint64_t lastFrame = 0;
    };

    static bool canKeep(const QPainter& painter, const QTransform& toDevice);
    void drawKept(QPainter& painter, Key key, const QTransform& toDevice, const QRectF& area,
                  const std::function<void(QPainter&)>& paint);

    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::int64_t budget_;
    std::int64_t bytes_ = 0;
    std::uint64_t frame_ = 1;
    std::uint64_t made_ = 0;
};

}  // namespace vt
