// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace vt {

// Hosts a palette's root view. Like every palette content it acts on the first click while
// an editor window has the focus, and it never takes the keyboard focus itself, so the
// editor keeps it.
class PBPaletteHostingView : public QWidget {
    Q_OBJECT
public:
    explicit PBPaletteHostingView(QWidget* root, QWidget* parent = nullptr);
    QWidget* rootView() const { return root_; }

private:
    QWidget* root_;
};

struct PaletteHostingResult {
    PBPaletteHostingView* view;
    int width;
    int height;
};

// A hosting view of `root` fixed at `width`; its height is the one the root asks for at that
// width, or `fallbackHeight` when the root reports none.
PaletteHostingResult makePaletteHostingView(QWidget* root, int width, int fallbackHeight);

}  // namespace vt
