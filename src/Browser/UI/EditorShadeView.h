// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace vt {

// Black at a quarter opacity over the whole browser while an editor window is open; it
// swallows every click so the browser cannot be used meanwhile. Keys and menu commands pass.
class EditorShadeView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kOpacity = 0.25;

    explicit EditorShadeView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace vt
