// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/UI/GridFramePainter.h"
#include "SkiaGrid/View/GridViewCore.h"

#include <QString>
#include <QWidget>

#include <memory>

namespace vt {

// The browser's thumbnail grid: a widget that keeps its own scroll offset (the wrapper lays
// its own scroll bar over it), zooms with a pinch or a modified wheel, and draws the frames
// its GridViewCore works out. Its state and rules live in that core, reached with core().
class PBSkiaGridView : public QWidget {
    Q_OBJECT

public:
    static constexpr double minimumThumbnailSize = GridViewCore::minimumThumbnailSize;
    static constexpr double maximumThumbnailSize = GridViewCore::maximumThumbnailSize;

    explicit PBSkiaGridView(QWidget* parent = nullptr, GridThumbnails::Options options = {});
    ~PBSkiaGridView() override;

    GridViewCore& core() const { return *core_; }
    void setDelegate(const std::shared_ptr<PBSkiaGridViewDelegate>& delegate) { core_->setDelegate(delegate); }
    // "skia-metal": the CPU renderer standing in for the GPU context always exists here.
    QString renderBackendName() const;

    void setNeedsRender() { core_->setNeedsRender(); }
    void renderNow() { core_->renderNow(); }
    // The frame the next paint shows.
    const GridFrame& currentFrame() const { return frame_; }
    // The painter of the frames, for drawing a frame elsewhere (an image of the grid).
    const GridFramePainter& framePainter() const { return painter_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Whether the window shows anything: frames are worked out only then.
    bool isExposed() const;

    std::shared_ptr<GridViewCore> core_;
    GridFrame frame_;
    GridFramePainter painter_;
    // A frame was asked for while the window was hidden; the next paint works it out.
    bool frameMissed_ = false;
};

}  // namespace vt
