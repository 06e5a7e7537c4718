// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace vt {

// Two views stacked vertically with a draggable one-point divider between them; the top
// view gets `dividerPosition` of the height, kept between 0.2 and 0.8 by dragging.
class VStackSplitView : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of both views. `dividerPosition` starts within [0.2, 0.8].
    VStackSplitView(QWidget* topContent, QWidget* bottomContent, double dividerPosition = 0.5,
                    QWidget* parent = nullptr);

    double dividerPosition() const { return dividerPosition_; }
    QWidget* divider() const { return divider_; }
    // The clear area, 8 points high, that carries the drag.
    QWidget* dividerHandle() const { return handle_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutContent();

    QWidget* top_;
    QWidget* bottom_;
    QWidget* divider_;
    QWidget* handle_;
    double dividerPosition_;
    double dragStartPosition_ = 0;
    double dragStartY_ = 0;
    bool pressed_ = false;
    bool dragging_ = false;
};

}  // namespace vt
