// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Window/GridPaneContent.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vt {

// One of the grid pane's empty states: symbol, text and, for the no-match state, a button,
// stacked 16 points apart in the middle of the pane, in the secondary text colour.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(GridPaneContent content, std::function<void()> buttonAction, QWidget* parent = nullptr);

    GridPaneContent content() const { return content_; }
    QString text() const;
    QPushButton* button() const { return button_; }
    // The symbol's side in points.
    int symbolSize() const;

    // The secondary text colour: the palette's text colour, partly transparent.
    static QColor secondaryColor(const QPalette& palette);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applySecondaryColor();

    GridPaneContent content_;
    QWidget* symbol_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* button_ = nullptr;
};

}  // namespace vt
