// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Window/DropTargetModifier.h"

#include <QWidget>

namespace vt {

// The browser window's centre column: the toolbar bar above the grid area. The whole
// column takes files and folders dragged in from outside the program; the grid's own drags
// are refused.
class CentreColumnView : public QWidget {
    Q_OBJECT
public:
    // `toolbar` may be null (no toolbar bar yet).
    CentreColumnView(QWidget* toolbar, QWidget* gridArea, DropTargetModifier dropTarget, QWidget* parent = nullptr);

    QWidget* toolbar() const { return toolbar_; }
    QWidget* gridArea() const { return gridArea_; }
    const DropTargetModifier& dropTarget() const { return dropTarget_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* toolbar_;
    QWidget* gridArea_;
    DropTargetModifier dropTarget_;
};

}  // namespace vt
