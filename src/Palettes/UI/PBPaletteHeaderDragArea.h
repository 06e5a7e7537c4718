// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

namespace vt {

// A part of a palette's chrome that moves the palette when dragged (the header strip and the
// title row). The move ends by pulling the palette back within reach of its screen.
class PBPaletteHeaderDragArea : public QWidget {
    Q_OBJECT
public:
    explicit PBPaletteHeaderDragArea(QWidget* parent = nullptr);

    bool isDragging() const { return grab_.has_value(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> grab_;  // the press, relative to the window's top-left corner
};

}  // namespace vt
