// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Notifications/NotificationCenter.h"
#include "Viewer/Tiled/ImageDocument.h"
#include "Viewer/Tiled/TileCache.h"
#include "Viewer/Tiled/TileManager.h"
#include "Viewer/Tiled/TileMatrix.h"

#include <memory>

class QPainter;

namespace vt {

struct MetalRendererOptions {
    std::shared_ptr<const TextureDevice> device = TextureDevice::systemDefault();
    TileLoaderOptions loader;
    platform::NotificationCenter* center = &platform::NotificationCenter::defaultCenter();
};

// Draws one document of the tiled viewer: fits it to the view on the first layout, draws
// every visible tile the tile cache holds (nearest the centre first) with the tile matrix,
// asks for the missing tiles after each frame, drops its scaled levels when the file
// changes, and turns the file a quarter turn on request. Main thread, except where noted.
class MetalRenderer : public std::enable_shared_from_this<MetalRenderer> {
public:
    using Options = MetalRendererOptions;

    // No renderer (null, with a log line) when there is no device or no tile manager.
    static std::shared_ptr<MetalRenderer> create(ImageDocument document, std::shared_ptr<TileCache> tileCache,
                                                 Options options = Options());
    ~MetalRenderer();

    // The view transform; the front end sets scale and translation directly.
    ImageTransform transform;

    // Stores the size in points, fits the scale while the transform is still the initial
    // one, and hands the viewport in pixels to the tile manager.
    void updateViewport(double width, double height, double backingScaleFactor);
    // Draws one frame over the painter's whole viewport; false when the frame was skipped
    // (empty viewport or an inactive painter), in which case no tiles are asked for. A
    // transform changed since the tile manager last heard of it is handed on first.
    bool draw(QPainter& painter);
    // The matrix of a tile rectangle given in level-0 pixels.
    Matrix4 tileMatrix(const TileRect& rect) const;

    // Reacts to "CacheInvalidated" for the document's file; runs on the posting thread.
    void handleCacheInvalidated(const platform::Notification& notification);
    void rotateClockwise();
    void rotateCounterClockwise();

    ViewportSize viewportSize() const { return viewportSize_; }
    double backingScaleFactor() const { return backingScaleFactor_; }
    const std::shared_ptr<TileManager>& tileManager() const { return tileManager_; }
    const std::shared_ptr<TileCache>& tileCache() const { return tileCache_; }
    const ImageDocument& imageDocument() const { return imageDocument_; }

    static constexpr float kFitMargin = 0.95f;

    MetalRenderer(ImageDocument document, std::shared_ptr<TileCache> tileCache, std::shared_ptr<TileManager> manager,
                  platform::NotificationCenter& center);

private:
    void rotate(bool clockwise);

    std::shared_ptr<TileCache> tileCache_;
    std::shared_ptr<TileManager> tileManager_;
    ImageDocument imageDocument_;
    ViewportSize viewportSize_;
    double backingScaleFactor_ = 1.0;
    ImageTransform transformSentToManager_;
    platform::NotificationCenter& center_;
    platform::ObserverToken observer_;
};

}  // namespace vt
