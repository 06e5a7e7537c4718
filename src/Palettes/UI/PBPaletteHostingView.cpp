// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteHostingView.h"

#include <QVBoxLayout>

namespace vt {

// Wraps a palette's root widget in a layout without margins and fixes the wrapper's size from the
// height the root wants at a given width.
PBPaletteHostingView::PBPaletteHostingView(QWidget* root, QWidget* parent) : QWidget(parent), root_(root) {
    setFocusPolicy(Qt::NoFocus);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(root_);
}

PaletteHostingResult makePaletteHostingView(QWidget* root, int width, int fallbackHeight) {
    auto* view = new PBPaletteHostingView(root);
    view->setFixedWidth(width);
    int fitting = view->hasHeightForWidth() ? view->heightForWidth(width) : -1;
    // Heights of 1 or less count as no answer: first the size hint is tried, then fallbackHeight.
    if (fitting <= 1) fitting = view->sizeHint().height();
    const int height = fitting > 1 ? fitting : fallbackHeight;
    view->setFixedHeight(height);
    return {view, width, height};
}

}  // namespace vt
