// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Viewer/Fullscreen/FullscreenContextMenu.h"
#include "Viewer/Fullscreen/FullscreenDrawable.h"
#include "Viewer/Fullscreen/FullscreenInputView.h"
#include "Viewer/Fullscreen/FullscreenPointerInput.h"
#include "Viewer/Fullscreen/MetalFullscreenView.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <memory>

class QMenu;
class QTimer;

namespace vt {

// The full-screen viewer's view: draws the renderer's frames at up to 60 per second and turns
// mouse, wheel, pinch and key input into the renderer's zoom, pan and scrub and the
// coordinator's commands. Its pointer state lives in `input`.
class KeyHandlingFullscreenMTKView : public QWidget, public FullscreenInputView {
    Q_OBJECT

public:
    static constexpr int kFramesPerSecond = 60;

    explicit KeyHandlingFullscreenMTKView(QWidget* parent = nullptr);
    ~KeyHandlingFullscreenMTKView() override;

    // keyHandler and contextMenuHandler are the coordinator (held weakly).
    FullscreenPointerInput input;

    // FullscreenInputView.
    platform::Size viewSize() const override;
    bool isInKeyWindow() const override;
    void applyZoomMode(bool on) override;

    // The drawable of the last frame drawn (tests read its pixels).
    const FullscreenDrawable& drawable() const { return drawable_; }
    // Draws the current frame into the drawable when anything it depends on changed; false when
    // the frame is skipped (no picture), which keeps what was shown last.
    bool renderFrame();

    // The platform menu of the coordinator's menu model; actions call back into the coordinator.
    static QMenu* makeMenu(const FullscreenContextMenu& model, const std::weak_ptr<MetalFullscreenView::Coordinator>& target,
                           QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    platform::Point location(const QPointF& position) const;
    void setZoomCursor();
    void tick();

    QTimer* frameTimer_ = nullptr;
    FullscreenDrawable drawable_;
    QImage image_;
    // What the drawable shows: texture, quad and pixel size; a new frame is drawn only when
    // one of them changes. The texture is held, not just its address: a freed texture's
    // address may come back for the next photo's level, which would then never be drawn.
    struct FrameKey {
        TextureRef texture;
        std::array<float, 16> vertices{};
        int width = 0;
        int height = 0;
        bool operator==(const FrameKey&) const = default;
    };
    FrameKey drawnKey_;
    int clickCount_ = 1;
};

}  // namespace vt
