// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Host/SkiaGridCoordinator.h"

#include <QWidget>

#include <memory>

namespace vt {

class PBSkiaGridView;
class ScrollbarView;

// The grid as the browser window embeds it: the grid view filling the area with a slim
// scroll bar over its right edge, driven by the grid host. The window hands it its state
// with update() on every change; the host pushes what changed into the grid.
class SkiaGridView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kScrollbarWidth = 12;

    explicit SkiaGridView(SkiaGridRepresentable state, SkiaGridHostServices services = {}, QWidget* parent = nullptr);
    ~SkiaGridView() override;

    void update(SkiaGridRepresentable state);

    PBSkiaGridView& gridView() const { return *grid_; }
    SkiaGridCoordinator& coordinator() const { return *coordinator_; }
    ScrollbarView& scrollbar() const { return *scrollbar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Keys go to the grid, unless (when asked) a text field of this window is being typed in.
    void focusGrid(bool unlessTextHasFocus);
    // The state with its layout bindings also feeding the scroll bar.
    SkiaGridRepresentable withScrollbar(SkiaGridRepresentable state);
    void installWindowServices(SkiaGridHostServices& services);
    // Hands the current state to the host.
    void push();

    PBSkiaGridView* grid_ = nullptr;
    ScrollbarView* scrollbar_ = nullptr;
    std::shared_ptr<SkiaGridCoordinator> coordinator_;
    SkiaGridRepresentable state_;
};

}  // namespace vt
