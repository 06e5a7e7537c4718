// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
    std::shared_ptr<GridViewCore> core_;
    GridFrame frame_;
};

}  // namespace vt
