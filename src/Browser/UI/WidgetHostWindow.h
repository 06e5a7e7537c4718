// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Fullscreen/FullscreenHostWindow.h"

#include <QPointer>
#include <QWidget>

namespace vt {

// A top-level Qt window as the full-screen view's host. X11 knows no window levels: the
// level is kept on the window, and the screen-saver level keeps it above every other window.
class WidgetHostWindow final : public FullscreenHostWindow {
public:
    explicit WidgetHostWindow(QWidget* window) : window_(window) {}

    QWidget* window() const { return window_; }
    int level() const override;
    void setLevel(int level) override;

    // The level a window carries (0 when never set).
    static int levelOf(const QWidget* window);

private:
    QPointer<QWidget> window_;
};

}  // namespace vt
