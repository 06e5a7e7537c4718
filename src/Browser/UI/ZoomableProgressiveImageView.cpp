// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/ZoomableProgressiveImageView.h"

#include "Panels/UI/ThumbnailImage.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

#include <algorithm>

namespace vt {

// Receives the ladder's levels for the image view; it dies with the view, so a ladder still
// running for a closed view stops instead of drawing into it.
class ZoomableProgressiveImageView::Target final : public ProgressiveImageTarget {
public:
    // The back pointer does not own the view; the view holds this object and lets go of it in its
    // destructor.
    explicit Target(ZoomableProgressiveImageView* owner) : owner_(owner) {}
    void showLevelImage(const platform::Picture& image) override {
        // Stored before updateZoom runs, because that reads the level from here. This touches
        // widgets, so it has to run on the GUI thread.
        level = QPixmap::fromImage(logpanel::thumbnailImage(image));
        owner_->imageView_->setGeometry(0, 0, image.width(), image.height());
        owner_->updateZoom();
    }
    QPixmap level;

private:
    ZoomableProgressiveImageView* owner_;
};

const ProgressiveImageLadder::Levels& ZoomableProgressiveImageView::ladderLevels() {
    static const ProgressiveImageLadder::Levels levels{Resolution::tiny, Resolution::small, Resolution::medium,
                                                       Resolution::large};
    return levels;
}

ZoomableProgressiveImageView::ZoomableProgressiveImageView(ViewerBinding<bool> isZoomed,
                                                           ViewerBinding<double> zoomScale,
                                                           std::function<void()> onDoubleClick,
                                                           std::shared_ptr<FullscreenLevelSource> levels,
                                                           platform::QueuePtr workQueue, QWidget* parent)
    : QScrollArea(parent),
      isZoomed_(std::move(isZoomed)),
      zoomScale_(std::move(zoomScale)),
      coordinator_(ProgressiveImageLadder::make(std::move(onDoubleClick), std::move(levels), std::move(workQueue))),
      target_(std::make_shared<Target>(this)) {
    imageView_ = new QLabel;
    imageView_->setAlignment(Qt::AlignCenter);
    // The label stretches its pixmap to its own size, so zooming only has to resize the label.
    imageView_->setScaledContents(true);
    setWidget(imageView_);
    // If the scroll area managed the label's size, it would override the one updateZoom sets.
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::NoFrame);
    setBackgroundRole(QPalette::Dark);
}

// Releases the target first, while the label and the ladder still exist.
ZoomableProgressiveImageView::~ZoomableProgressiveImageView() { target_.reset(); }

QSize ZoomableProgressiveImageView::levelSize() const { return target_->level.size(); }

void ZoomableProgressiveImageView::setImageURL(const std::filesystem::path& url) {
    // Setting the same URL again does nothing, so repeated calls do not restart the ladder.
    if (coordinator_->currentURL == url) return;
    coordinator_->currentURL = url;
    // Without a level updateZoom returns early, so a resize before the new image's first level
    // cannot bring the old picture back.
    target_->level = QPixmap();
    imageView_->clear();
    coordinator_->loadLevel(url, ladderLevels(), 0, target_);
}

void ZoomableProgressiveImageView::updateZoom() {
    const QPixmap& level = target_->level;
    if (level.isNull()) return;
    imageView_->setPixmap(level);
    QSize size = level.size();
    if (isZoomed_.value()) {
        // The floor of 0.01 guards against a zero or negative scale. The factor applies to the
        // current level's pixels: 1024 by 768 at 1.5 becomes 1536 by 1152.
        size = (QSizeF(size) * std::max(0.01, zoomScale_.value())).toSize();
    } else {
        // Small levels are enlarged too: 1024 by 512 in an 800 by 600 viewport becomes 800 by 400,
        // and a 256 by 128 level gets the same size.
        size.scale(viewport()->size(), Qt::KeepAspectRatio);
    }
    imageView_->resize(size);
}

void ZoomableProgressiveImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    coordinator_->handleDoubleClick();
    event->accept();
}

void ZoomableProgressiveImageView::resizeEvent(QResizeEvent* event) {
    // The base class goes first so that it has handled the new size before the image is fitted
    // again.
    QScrollArea::resizeEvent(event);
    updateZoom();
}

}  // namespace vt
