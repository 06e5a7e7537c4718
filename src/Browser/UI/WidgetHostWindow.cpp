// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/WidgetHostWindow.h"

#include <QWindow>

namespace vt {

namespace {
constexpr const char* kLevelProperty = "vtWindowLevel";
}

int WidgetHostWindow::levelOf(const QWidget* window) {
    return window ? window->property(kLevelProperty).toInt() : 0;
}

int WidgetHostWindow::level() const { return levelOf(window_); }

void WidgetHostWindow::setLevel(int level) {
    if (!window_) return;
    window_->setProperty(kLevelProperty, level);
    // On the native window, so that the shown window is not hidden and re-created.
    if (QWindow* handle = window_->windowHandle())
        handle->setFlag(Qt::WindowStaysOnTopHint, level >= kScreenSaverLevel);
}

}  // namespace vt
