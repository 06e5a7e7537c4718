// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>

namespace vt {

// An invisible area of a palette that turns the pointer into callbacks, each given the
// position in its own coordinates (origin top left). A double-click calls onDoubleClick
// instead of onDown, and no drag follows it. It works on the first click in a palette
// that does not have the focus, never takes the focus and never moves the palette.
class ZUVEPaletteDragSurface : public QWidget {
    Q_OBJECT
public:
    using Handler = std::function<void(QPointF)>;

    explicit ZUVEPaletteDragSurface(QWidget* parent = nullptr);

    bool enabled = true;
    Handler onDown, onDrag, onUp, onDoubleClick, onRightClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool tracking_ = false;
};

}  // namespace vt
