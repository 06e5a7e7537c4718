// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPalettePanel.h"

#include "Palettes/Kit/PaletteChromeMetrics.h"
#include "Palettes/Kit/PaletteFrameRestore.h"
#include "Palettes/UI/PBPaletteChromeView.h"
#include "Palettes/UI/PBPaletteContainerVC.h"
#include "Palettes/UI/PaletteScreenSpace.h"
#include "Platform/Defaults/WindowFrameAutosave.h"

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegion>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

namespace vt {
namespace {

// Keeps a floating palette's frame, shape and text editing in step with its window events. Moves
// and resizes save the frame once an autosave name is set, and a resize also recuts the rounded
// mask. Plain Escape goes through cancelOperation, while hiding or closing first takes the focus
// from a text widget. Restoring a frame reads the chrome's axes, the current size and the minimum
// size, so these need to be in place before setFrameAutosaveName is called.
bool isTextEditor(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

}  // namespace

PBPalettePanel::PBPalettePanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->setSpacing(0);
    // The caller's minimum size rules, not the content's.
    fill->setSizeConstraint(QLayout::SetNoConstraint);
}

PBPalettePanel::~PBPalettePanel() = default;

void PBPalettePanel::setContentViewController(PBPaletteContainerVC* container) {
    if (container_) {
        layout()->removeWidget(container_);
        // Deletion waits for the event loop, so the old container can still finish a handler of
        // its own that led to this call.
        container_->deleteLater();
    }
    container_ = container;
    if (!container_) return;
    // Where the window system composites, the corners outside the rounded background are
    // see-through; elsewhere the window itself is cut to the rounded shape.
    setAttribute(Qt::WA_TranslucentBackground, container_->isTranslucent());
    layout()->addWidget(container_);
    updateShape();
}

void PBPalettePanel::cancelOperation() {
    if (onCloseRequested) {
        onCloseRequested();
        return;
    }
    close();
}

void PBPalettePanel::orderOut() {
    endEditing();
    hide();
}

void PBPalettePanel::orderFront() {
    show();
    raise();
}

void PBPalettePanel::setContentSize(const QSize& size) { resize(size); }

void PBPalettePanel::setFrameAutosaveName(const QString& name) {
    // Stored before the lookup, so later moves and resizes are saved even when no frame exists
    // under this name yet.
    autosaveName_ = name;
    const auto saved = platform::savedWindowFrame(platform::UserDefaults::standard(), name.toStdString());
    if (!saved) return;
    const PaletteScreenSpace space;
    const PBPaletteResize axes = paletteChrome ? paletteChrome->resizeAxes() : PBPaletteResize{};
    const QSize minimum = minimumSize();
    const platform::Rect frame =
        restoredPaletteFrame(saved->frame, {double(width()), double(height())}, axes,
                             {double(minimum.width()), double(minimum.height())});
    // Move and resize events raised while the frame is being applied reach saveFrame; the flag
    // keeps them from storing an intermediate frame.
    restoringFrame_ = true;
    space.setFrame(this, frame);
    restoringFrame_ = false;
}

void PBPalettePanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelOperation();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PBPalettePanel::closeEvent(QCloseEvent* event) {
    endEditing();
    QWidget::closeEvent(event);
}

void PBPalettePanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    saveFrame();
}

void PBPalettePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateShape();
    saveFrame();
}

void PBPalettePanel::endEditing() {
    // For a window, focusWidget() is the child that gets the focus on activation, and it can be
    // set while another window is active. Clearing it also keeps the next activation from landing
    // in the text field.
    QWidget* focused = focusWidget();
    if (focused && isTextEditor(focused)) focused->clearFocus();
}

void PBPalettePanel::saveFrame() {
    if (autosaveName_.isEmpty() || restoringFrame_) return;
    const PaletteScreenSpace space;
    const QScreen* where = screen();
    const platform::Rect frame = space.frame(this);
    platform::saveWindowFrame(platform::UserDefaults::standard(), autosaveName_.toStdString(), frame,
                              space.screenFrame(where).value_or(platform::Rect{}));
}

void PBPalettePanel::updateShape() {
    // A panel without chrome (the toolbox) shapes itself.
    if (!container_) return;
    if (container_->isTranslucent()) {
        // Removes a mask left by an earlier opaque container, which would go on cutting the
        // corners.
        clearMask();
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), chromeMetrics::cornerRadius, chromeMetrics::cornerRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

}  // namespace vt
