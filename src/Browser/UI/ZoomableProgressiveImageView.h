// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Fullscreen/ProgressiveImageLadder.h"
#include "Viewer/Fullscreen/ViewerBinding.h"

#include <QScrollArea>

#include <filesystem>
#include <functional>
#include <memory>

class QLabel;

namespace vt {

// One image file in a scroll view, filled in from the thumbnail cache level by level (256,
// 512, 1024, then 2048 pixels). Not zoomed, the image fits the visible area; zoomed, it is
// drawn at zoomScale times its pixel size and scrolls. A double click is reported to the
// owner, which decides what it does to the zoom.
class ZoomableProgressiveImageView : public QScrollArea {
    Q_OBJECT
public:
    static const ProgressiveImageLadder::Levels& ladderLevels();

    ZoomableProgressiveImageView(ViewerBinding<bool> isZoomed, ViewerBinding<double> zoomScale,
                                 std::function<void()> onDoubleClick,
                                 std::shared_ptr<FullscreenLevelSource> levels = nullptr,
                                 platform::QueuePtr workQueue = nullptr, QWidget* parent = nullptr);
    ~ZoomableProgressiveImageView() override;

    // Shows another image: a new ladder starts when the URL differs from the one shown.
    void setImageURL(const std::filesystem::path& url);
    // The zoom bindings changed.
    void updateZoom();

    ProgressiveImageLadder& coordinator() { return *coordinator_; }
    QLabel* imageView() const { return imageView_; }
    // The pixel size of the level last shown (empty before the first).
    QSize levelSize() const;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Target;

    ViewerBinding<bool> isZoomed_;
    ViewerBinding<double> zoomScale_;
    std::shared_ptr<ProgressiveImageLadder> coordinator_;
    QLabel* imageView_ = nullptr;
    std::shared_ptr<Target> target_;
};

}  // namespace vt
