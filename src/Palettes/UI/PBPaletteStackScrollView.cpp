// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteStackScrollView.h"

#include "Palettes/UI/PBPaletteFlippedView.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace vt {
namespace {

// Builds a vertical scrolling list whose visible scroll bar is a separate overlay. The area's own
// bar stays hidden but remains the source of the range; range changes update, show or hide the
// overlay, and values pass both ways between the two bars.
constexpr int scrollerWidth = 7;

}  // namespace

PBPaletteStackScrollView::PBPaletteStackScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The built-in scroller would take width from the content; a floating one is drawn
    // over the content instead and follows the built-in one.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the document follow the viewport's width and fill its height, which gives the closing
    // stretch room to take up.
    setWidgetResizable(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    document_ = new PBPaletteFlippedView();
    document_->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(document_);
    stack_->setContentsMargins(10, 8, 10, 10);
    stack_->setSpacing(4);
    stack_->addStretch(1);
    setWidget(document_);

    scroller_ = new QScrollBar(Qt::Vertical, this);
    // The 7px width repeats scrollerWidth, so the two need to change together.
    scroller_->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 7px; margin: 2px 0 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    scroller_->hide();
    QScrollBar* inner = verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, this, [this](int minimum, int maximum) {
        scroller_->setRange(minimum, maximum);
        // The handle's length depends on the page step as well as the range.
        scroller_->setPageStep(verticalScrollBar()->pageStep());
        scroller_->setVisible(maximum > minimum);
        placeScroller();
    });
    // The pair of connections does not loop: a bar emits valueChanged only on a real change, so
    // sending 120 back to a bar already at 120 ends there.
    connect(inner, &QScrollBar::valueChanged, scroller_, &QScrollBar::setValue);
    connect(scroller_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
}

// The stretch counts as an item: with it alone count() is 1, so the first entry goes to index 0
// and the second to index 1.
void PBPaletteStackScrollView::append(QWidget* view) {
    // Before the closing stretch, which keeps the entries at the top.
    stack_->insertWidget(stack_->count() - 1, view);
}

void PBPaletteStackScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeScroller();
}

void PBPaletteStackScrollView::placeScroller() {
    const QRect area = viewport()->geometry();
    // QRect::right() is left + width - 1, hence the added 1; the last 1 leaves a gap at the edge.
    // For a viewport 200 wide at x 0, x is 199 + 1 - 7 - 1 = 192.
    scroller_->setGeometry(area.right() + 1 - scrollerWidth - 1, area.top(), scrollerWidth, area.height());
    scroller_->raise();
}

}  // namespace vt
