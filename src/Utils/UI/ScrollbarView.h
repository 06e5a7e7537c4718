// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace vt {

// A slim self-drawn vertical scrollbar bound to a scroll offset (points from the top).
// Its only output is scrollOffsetChanged while the thumb is dragged.
class ScrollbarView : public QWidget {
    Q_OBJECT
public:
    explicit ScrollbarView(QWidget* parent = nullptr);

    double scrollOffset() const { return scrollOffset_; }
    void setScrollOffset(double offset);
    double contentHeight() const { return contentHeight_; }
    void setContentHeight(double height);
    double viewHeight() const { return viewHeight_; }
    void setViewHeight(double height);
    bool isDragging() const { return isDragging_; }

    // max(view² ÷ content, 30) for content > 0, else the view height.
    double thumbHeight() const;
    // offset ÷ (content − view) × (view − thumb) when content exceeds the view, else 0.
    double thumbOffset() const;

signals:
    void scrollOffsetChanged(double offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void dragTo(double y);
    void thumbMoved();

    double scrollOffset_ = 0;
    double contentHeight_ = 0;
    double viewHeight_ = 0;
    bool isDragging_ = false;
    double shownThumbOffset_ = 0;
    QVariantAnimation* thumbAnimation_ = nullptr;
};

}  // namespace vt
