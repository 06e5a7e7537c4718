// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/UI/MetalFullscreenViewWidget.h"

#include "Viewer/UI/KeyHandlingFullscreenMTKView.h"

#include <QVBoxLayout>

namespace vt {

// Joins the input view to its coordinator and wraps the pair in a widget. The widget owns the
// coordinator, while the view refers back to it weakly. The coordinator is made first, because
// makeNSView registers the view with it and so needs one that is not null.
KeyHandlingFullscreenMTKView* makeNSView(const std::shared_ptr<MetalFullscreenView::Coordinator>& coordinator,
                                         QWidget* parent) {
    auto* view = new KeyHandlingFullscreenMTKView(parent);
    view->input.keyHandler = coordinator;
    view->input.contextMenuHandler = coordinator;
    coordinator->setInputView(view);
    return view;
}

MetalFullscreenViewWidget::MetalFullscreenViewWidget(const MetalFullscreenView& view, FullscreenViewerServices services,
                                                     QWidget* parent)
    : QWidget(parent), coordinator_(view.makeCoordinator(std::move(services))) {
    view_ = makeNSView(coordinator_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // Focus given to this widget goes to the input view, where the keys are handled.
    setFocusProxy(view_);
}

MetalFullscreenViewWidget::~MetalFullscreenViewWidget() {
    // The view goes before the coordinator, so nothing of it is reached afterwards.
    delete view_;
    view_ = nullptr;
}

void MetalFullscreenViewWidget::updateView(const MetalFullscreenView& view) { view.updateNSView(*coordinator_); }

}  // namespace vt
