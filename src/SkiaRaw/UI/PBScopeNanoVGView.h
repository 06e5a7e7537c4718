// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/UI/PBScopeRendererView.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

class QPainter;

namespace vt {

// The vectorscope: the density image additively over a dark disc, the graticule, the
// skin-tone line, the six colour targets with their letters, the centre cross and the
// camera white-balance marker, all drawn as vector strokes with QPainter. Draws are
// coalesced to one per main-queue turn and skipped while the view is not visible.
class PBScopeNanoVGView final : public QWidget, public PBScopeRendererView {
    Q_OBJECT

public:
    explicit PBScopeNanoVGView(const QRect& frame, QWidget* parent = nullptr);

    void updateHistogram(const std::uint8_t* bytes, int width, int height) override;
    std::string backendName() const override { return "nanovg"; }
    void setWBMarker(float u, float v, bool valid) override;
    QWidget* widget() override { return this; }

    bool haveHistogram() const { return !histImage_.isNull(); }
    // Asks for one draw on the next main-queue turn.
    void scheduleDraw();
    // Draws the scope into a painter over a w × h area (nothing below 8 × 8 points).
    void drawNow(QPainter& painter, double w, double h);
    // How many frames were drawn.
    std::uint64_t drawCount() const { return drawCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage histImage_;  // the density image; null without one
    bool drawScheduled_ = false;
    float wbU_ = 0, wbV_ = 0;
    bool wbValid_ = false;
    std::uint64_t drawCount_ = 0;
};

}  // namespace vt
