// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/ExtraWindowClosing.h"

#include <QApplication>
#include <QHash>
#include <QWidget>
#include <QWindow>

namespace vt {

QList<QWidget*> visibleDocumentWindows() {
    // QApplication lists its top-level widgets in no particular order; the application's
    // windows are kept in the order they were made.
    QHash<QWindow*, QWidget*> widgetOf;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (QWindow* handle = w->windowHandle()) widgetOf.insert(handle, w);
    QList<QWidget*> windows;
    for (QWindow* handle : QGuiApplication::topLevelWindows()) {
        QWidget* w = widgetOf.value(handle);
        if (!w || !w->isWindow() || !w->isVisible()) continue;
        if (w->windowType() == Qt::Tool || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
        if (w->isModal()) continue;
        windows << w;
    }
    return windows;
}

void closeExtraVisibleWindows() {
    const QList<QWidget*> windows = visibleDocumentWindows();
    for (qsizetype i = 1; i < windows.size(); ++i) windows[i]->close();
}

}  // namespace vt
