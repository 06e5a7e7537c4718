// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/EditorShadeView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace vt {

EditorShadeView::EditorShadeView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Focus stays with the browser, so the keyboard keeps working under the shade.
    setFocusPolicy(Qt::NoFocus);
}

void EditorShadeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(kOpacity * 255 + 0.5)));
}

void EditorShadeView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void EditorShadeView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void EditorShadeView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void EditorShadeView::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace vt
