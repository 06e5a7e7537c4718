// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollArea>

class QScrollBar;
class QVBoxLayout;

namespace vt {

class PBPaletteFlippedView;

// The scrolling area of a palette's section stack: a transparent vertical list (spacing 4,
// insets 8 top, 10 left, bottom and right) whose width follows the visible area, with a slim
// scroller that floats over the content and shows only when there is something to scroll.
class PBPaletteStackScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit PBPaletteStackScrollView(QWidget* parent = nullptr);

    QVBoxLayout* stack() const { return stack_; }
    PBPaletteFlippedView* documentView() const { return document_; }
    QScrollBar* scroller() const { return scroller_; }
    // Appends an entry below those already there.
    void append(QWidget* view);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeScroller();

    PBPaletteFlippedView* document_;
    QVBoxLayout* stack_;
    QScrollBar* scroller_;
};

}  // namespace vt
