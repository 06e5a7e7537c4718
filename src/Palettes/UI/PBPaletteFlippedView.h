// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace vt {

// The document of a palette's scrolling section stack; the stack grows downwards from its
// top.
class PBPaletteFlippedView : public QWidget {
    Q_OBJECT
public:
    explicit PBPaletteFlippedView(QWidget* parent = nullptr) : QWidget(parent) {}
};

}  // namespace vt
