// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Viewer/Fullscreen/MetalFullscreenView.h"

#include <QWidget>

#include <memory>

namespace vt {

class KeyHandlingFullscreenMTKView;

// Makes the viewer's input view for a coordinator: handlers set to the coordinator (weakly),
// drawing continuously at 60 frames per second over opaque black, and tells the coordinator
// about it.
KeyHandlingFullscreenMTKView* makeNSView(const std::shared_ptr<MetalFullscreenView::Coordinator>& coordinator,
                                         QWidget* parent);

// The full-screen viewer as a widget for a parent view: made from the first state, then given
// every new state through updateView. It fills itself with the input view.
class MetalFullscreenViewWidget : public QWidget {
    Q_OBJECT

public:
    explicit MetalFullscreenViewWidget(const MetalFullscreenView& view, FullscreenViewerServices services = {},
                                       QWidget* parent = nullptr);
    ~MetalFullscreenViewWidget() override;

    // The parent's state changed (image, zoom binding).
    void updateView(const MetalFullscreenView& view);

    MetalFullscreenView::Coordinator& coordinator() { return *coordinator_; }
    KeyHandlingFullscreenMTKView* inputView() const { return view_; }

private:
    std::shared_ptr<MetalFullscreenView::Coordinator> coordinator_;
    KeyHandlingFullscreenMTKView* view_ = nullptr;
};

}  // namespace vt
