// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/ExtraWindowClosing.h"

#include <QApplication>
#include <QList>
#include <QWidget>

namespace vt {

void closeExtraVisibleWindows() {
    QList<QWidget*> visible;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->isVisible() && w->windowType() != Qt::Tool) visible << w;
    for (qsizetype i = 1; i < visible.size(); ++i) visible[i]->close();
}

}  // namespace vt
