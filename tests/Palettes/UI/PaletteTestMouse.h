// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/UITestApplication.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace vt::test {

// Sends a mouse event to `widget` for the pointer at `global`.
inline void sendMouseAt(QWidget* widget, QEvent::Type type, QPoint global) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, QPointF(widget->mapFromGlobal(global)), QPointF(global), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace vt::test
