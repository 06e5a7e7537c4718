// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Viewer/UI/Tiled/MetalImageViewRepresentable.h"

#include <QColor>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace vt {



// The tiled viewer's drawing surface: redraws continuously, hands its frames and size
// changes to its delegate, turns a primary-button drag into a pan gesture and a native
// pinch into a magnification, and gives every key press to its key handler.
class KeyHandlingImageMTKView : public QWidget {
    Q_OBJECT
public:
    explicit KeyHandlingImageMTKView(QWidget* parent = nullptr);

    std::weak_ptr<MetalImageViewRepresentable::Coordinator> keyHandler;
    std::weak_ptr<MetalImageViewRepresentable::Coordinator> delegate;
    QColor clearColor = QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1.0f);
    // Keeps the coordinator alive as long as the view (the hosting framework's job elsewhere).
    std::shared_ptr<MetalImageViewRepresentable::Coordinator> retainedCoordinator;

    void setPreferredFramesPerSecond(int framesPerSecond);
    bool acceptsFirstResponder() const { return true; }
    // Asks for the bounds to be drawn again.
    void setNeedsDisplay() { update(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void pan(PanGestureState state, QPointF position);

    QTimer frameTimer_;
    bool panning_ = false;
    QPointF panStart_;
};

}  // namespace vt
