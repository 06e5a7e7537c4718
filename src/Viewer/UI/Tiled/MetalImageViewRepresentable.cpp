// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/UI/Tiled/MetalImageViewRepresentable.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Viewer/UI/Tiled/KeyHandlingImageMTKView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

using Coordinator = MetalImageViewRepresentable::Coordinator;

// Builds the view and its coordinator, and turns gestures and keys into changes of the renderer's
// transform. View and coordinator refer to each other weakly, so whoever calls makeView must keep
// the coordinator, while make() lets the view own it. Frames and sizes flow from the view through
// the coordinator to the renderer. The renderer may be null and is replaced when the file changes,
// so it is checked at each use and should not be held on to elsewhere.
bool isInWindow(const KeyHandlingImageMTKView* view) { return view && view->isVisible(); }

double backingScaleFactor(const KeyHandlingImageMTKView& view) { return view.devicePixelRatioF(); }

}  // namespace

std::shared_ptr<Coordinator> MetalImageViewRepresentable::makeCoordinator() const {
    return Coordinator::create(imageDocument, fileModDate, rendererOptions);
}

KeyHandlingImageMTKView* MetalImageViewRepresentable::makeView(const std::shared_ptr<Coordinator>& coordinator,
                                                               QWidget* parent) const {
    auto* view = new KeyHandlingImageMTKView(parent);
    view->keyHandler = coordinator;
    view->delegate = coordinator;
    view->clearColor = QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1.0f);
    view->setPreferredFramesPerSecond(60);
    coordinator->mtkView = view;
    // A widget not yet given a size by its owner only has Qt's default size, not bounds.
    if (view->testAttribute(Qt::WA_Resized) && !view->rect().isEmpty() && coordinator->renderer)
        coordinator->renderer->updateViewport(view->width(), view->height(), 2.0);
    return view;
}

void MetalImageViewRepresentable::updateView(KeyHandlingImageMTKView& view, Coordinator& coordinator) const {
    if (isInWindow(&view) && coordinator.renderer)
        coordinator.renderer->updateViewport(view.width(), view.height(), backingScaleFactor(view));
}

KeyHandlingImageMTKView* MetalImageViewRepresentable::make(QWidget* parent) const {
    auto coordinator = makeCoordinator();
    auto* view = makeView(coordinator, parent);
    // This makes no ownership cycle, because the coordinator knows the view only through a
    // QPointer. Deleting the view releases its hold on the coordinator.
    view->retainedCoordinator = coordinator;
    return view;
}

std::shared_ptr<Coordinator> Coordinator::create(ImageDocument document, FileModDateBinding* fileModDate,
                                                 MetalRenderer::Options rendererOptions) {
    auto coordinator = std::make_shared<Coordinator>(std::move(document), fileModDate, std::move(rendererOptions));
    // The observer can only be added once a shared pointer exists, hence not in the constructor.
    // Capturing that pointer itself would keep the coordinator alive inside the notification
    // centre, and the destructor that removes the observer would not run.
    std::weak_ptr<Coordinator> weak = coordinator;
    coordinator->cacheInvalidatedObserver_ = coordinator->rendererOptions_.center->addObserver(
        "CacheInvalidated", platform::DispatchQueue::main(), [weak](const platform::Notification& note) {
            if (auto self = weak.lock()) self->handleCacheInvalidated(note);
        });
    return coordinator;
}

Coordinator::Coordinator(ImageDocument document, FileModDateBinding* binding, MetalRenderer::Options options)
    : imageDocument(std::move(document)), fileModDate(binding), rendererOptions_(std::move(options)) {
    // Reads imageDocument and rendererOptions_, which the initialiser list has filled by now.
    renderer = makeRenderer();
}

Coordinator::~Coordinator() { rendererOptions_.center->removeObserver(cacheInvalidatedObserver_); }

std::shared_ptr<MetalRenderer> Coordinator::makeRenderer() const {
    return MetalRenderer::create(imageDocument, std::make_shared<TileCache>(TileCache::kMaxMemoryUsage), rendererOptions_);
}

void Coordinator::handleMagnification(double magnification, KeyHandlingImageMTKView* view) {
    if (!renderer) return;
    // A change of 0.25 at scale 2 gives 2.5.
    const float scale = renderer->transform.scale * static_cast<float>(1.0 + magnification);
    // std::clamp lets NaN through, as its comparisons are all false, so NaN is caught first.
    renderer->transform.scale = std::isnan(scale) ? kMinScale : std::clamp(scale, kMinScale, kMaxScale);
    if (view) view->setNeedsDisplay();
}

void Coordinator::handlePan(PanGestureState state, double tx, double ty, KeyHandlingImageMTKView* view) {
    if (!renderer || !view) return;
    switch (state) {
    case PanGestureState::began:
        lastPanLocation = {};
        break;
    case PanGestureState::changed: {
        // The offsets count from the start of the drag, so only the part since the last callback
        // is added: totals of 30 and then 50 move the picture by 30 and then 20.
        const double dx = tx - lastPanLocation.x;
        const double dy = ty - lastPanLocation.y;
        renderer->transform.translation.x += dx;
        // The vertical step is subtracted: dragging 10 points down lowers translation.y by 10.
        renderer->transform.translation.y -= dy;
        lastPanLocation = {tx, ty};
        view->setNeedsDisplay();
        break;
    }
    case PanGestureState::ended:
    case PanGestureState::cancelled:
        lastPanLocation = {};
        break;
    }
}

void Coordinator::handleKey(const QKeyEvent& event, KeyHandlingImageMTKView* view) {
    // The result is dropped, since the view accepts the key press either way.
    handleKey(event.key(), event.modifiers().testFlag(Qt::ControlModifier), view);
}

bool Coordinator::handleKey(int key, bool command, KeyHandlingImageMTKView* view) {
    if (!command || !renderer) return false;
    float& scale = renderer->transform.scale;
    switch (key) {
    // Both symbols are listed because they share a key on many layouts, so zooming works with or
    // without Shift.
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        // At scale 80 a step would give 120 and stops at 100.
        scale = std::min(scale * kKeyZoomStep, kMaxScale);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        scale = scale / kKeyZoomStep;
        if (scale <= kMinScale) scale = kMinScale;
        break;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        // Rotation works on the file in the background and leaves the transform alone, so there is
        // nothing to redraw yet.
        renderer->rotateClockwise();
        return true;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        renderer->rotateCounterClockwise();
        return true;
    default:
        return false;
    }
    if (view) view->setNeedsDisplay();
    return true;
}

void Coordinator::drawInMTKView(KeyHandlingImageMTKView& view, QPainter& painter) {
    if (renderer && renderer->draw(painter)) return;
    // With nothing drawn the surface keeps its clear colour rather than stale pixels.
    painter.fillRect(view.rect(), view.clearColor);
}

void Coordinator::drawableSizeWillChange(KeyHandlingImageMTKView& view, const QSize& size) {
    // A size that comes before the view is visible is dropped here; the view's showEvent sends it
    // again.
    if (!isInWindow(&view)) return;
    if (renderer) renderer->updateViewport(size.width(), size.height(), backingScaleFactor(view));
    view.setNeedsDisplay();
}

void Coordinator::handleCacheInvalidated(const platform::Notification& notification) {
    const auto it = notification.userInfo.find("imageURL");
    if (it == notification.userInfo.end()) return;
    const std::string* url = it->second.asString();
    // Paths are compared as written, without resolving links, so another spelling of the same file
    // does not match.
    if (!url || url->empty() || std::filesystem::path(*url) != imageDocument.url) return;
    if (auto date = platform::modificationDate(imageDocument.url); date && fileModDate) fileModDate->set(*date);
    // A fresh cache and renderer, so that every tile is fetched again.
    renderer = makeRenderer();
    KeyHandlingImageMTKView* view = mtkView.data();
    // The new renderer starts with its initial transform, so the picture is fitted again and the
    // user's zoom and pan are lost. A hidden view gets its viewport from showEvent instead.
    if (isInWindow(view) && renderer) renderer->updateViewport(view->width(), view->height(), backingScaleFactor(*view));
    if (view) view->setNeedsDisplay();
}

}  // namespace vt
