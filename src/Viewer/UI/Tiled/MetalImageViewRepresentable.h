// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"
#include "Viewer/Tiled/ImageDocument.h"
#include "Viewer/UI/Tiled/MetalRenderer.h"

#include <QPointer>

#include <memory>
#include <optional>

class QKeyEvent;
class QPainter;
class QSize;
class QWidget;

namespace vt {

class KeyHandlingImageMTKView;

enum class PanGestureState { began, changed, ended, cancelled };

// The tiled viewer's front end: makes the drawing view and its coordinator for one document.
// No window or command of the program opens it: it is a building block for an in-window
// zoomable view, kept built and tested.
struct MetalImageViewRepresentable {
    using FileModDateBinding = platform::Published<std::optional<Date>>;

    ImageDocument imageDocument;
    // The parent's record of the file's modification date (may be null); written after a
    // reload of the file.
    FileModDateBinding* fileModDate = nullptr;
    MetalRenderer::Options rendererOptions;

    // Owns the renderer and turns gestures and keys into changes of its transform; rebuilds
    // the renderer when the file changes on disk. Main thread only.
    class Coordinator : public std::enable_shared_from_this<Coordinator> {
    public:
        static std::shared_ptr<Coordinator> create(ImageDocument document, FileModDateBinding* fileModDate,
                                                   MetalRenderer::Options rendererOptions = {});
        ~Coordinator();

        ImageDocument imageDocument;
        std::shared_ptr<MetalRenderer> renderer;  // null when it cannot be created
        QPointer<KeyHandlingImageMTKView> mtkView;
        FileModDateBinding* fileModDate = nullptr;
        ImageTransform::Point lastPanLocation;

        static constexpr float kMinScale = 0.1f;
        static constexpr float kMaxScale = 100.0f;
        static constexpr float kKeyZoomStep = 1.5f;

        // Applies the change of magnification since the previous callback.
        void handleMagnification(double magnification, KeyHandlingImageMTKView* view);
        // `tx`, `ty`: the gesture's translation so far, in view points.
        void handlePan(PanGestureState state, double tx, double ty, KeyHandlingImageMTKView* view);
        void handleKey(const QKeyEvent& event, KeyHandlingImageMTKView* view);
        // The key handling itself: false when the key does nothing.
        bool handleKey(int qtKey, bool command, KeyHandlingImageMTKView* view);

        void drawInMTKView(KeyHandlingImageMTKView& view, QPainter& painter);
        void drawableSizeWillChange(KeyHandlingImageMTKView& view, const QSize& size);

        explicit Coordinator(ImageDocument document, FileModDateBinding* binding, MetalRenderer::Options options);

    private:
        void handleCacheInvalidated(const platform::Notification& notification);
        std::shared_ptr<MetalRenderer> makeRenderer() const;

        MetalRenderer::Options rendererOptions_;
        platform::ObserverToken cacheInvalidatedObserver_;
    };

    std::shared_ptr<Coordinator> makeCoordinator() const;
    KeyHandlingImageMTKView* makeView(const std::shared_ptr<Coordinator>& coordinator, QWidget* parent = nullptr) const;
    void updateView(KeyHandlingImageMTKView& view, Coordinator& coordinator) const;
    // Coordinator and view together; the view keeps its coordinator alive.
    KeyHandlingImageMTKView* make(QWidget* parent = nullptr) const;
};

}  // namespace vt
