// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/ToneCurve/ToneCurveEditor.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QPainter;

namespace vt {

// The small editor of the tone curve in the side panel: a dark 8 × 8 grid, the luminance
// histogram of the image without the curve, the curve and its control points. Every change
// goes to `onChanged` with the whole point list and whether it is final; the widget knows
// nothing of images or settings. Draws coalesce to one per main-queue turn.
class PBCurveNanoVGView final : public QWidget {
    Q_OBJECT

public:
    // Points are `count` interleaved (x, y) pairs.
    using ChangeBlock = std::function<void(const float* points, int count, bool final)>;

    explicit PBCurveNanoVGView(const QRect& frame = {}, QWidget* parent = nullptr);

    void setCurvePoints(const float* xy, int count);
    int getCurvePoints(float* xy, int capacity) const { return editor_.getPoints(xy, capacity); }
    // Either histogram may be missing (null).
    void updateHistogram(const float* before, const float* after);
    bool haveBefore() const { return haveBefore_; }
    bool haveAfter() const { return haveAfter_; }

    ChangeBlock onChanged;
    void emitChanged(bool final);

    const ToneCurveEditor& editor() const { return editor_; }
    int dragPoint() const { return editor_.dragPoint(); }

    void scheduleDraw();
    // Draws the widget into a painter over a w × h area (nothing below 4 × 4 points).
    void drawNow(QPainter& painter, double w, double h);
    std::uint64_t drawCount() const { return drawCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void apply(ToneCurveEditor::Outcome outcome);
    void press(QMouseEvent* event, int clickCount);

    ToneCurveEditor editor_;
    std::array<float, 64> histBefore_{}, histAfter_{};
    bool haveBefore_ = false, haveAfter_ = false;
    bool drawScheduled_ = false;
    std::uint64_t drawCount_ = 0;
};

}  // namespace vt
