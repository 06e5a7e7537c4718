// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace vt {

// The standard controls of palette rows. Like every widget in a palette they act on the
// first click while an editor window has the focus, and a drag on them never moves the
// palette (only the chrome's header and title row do).

// A horizontal slider that never takes the keyboard focus, so dragging it leaves the focus
// (and the arrow keys) with the editor.
class PBPaletteSlider : public QSlider {
    Q_OBJECT
public:
    explicit PBPaletteSlider(QWidget* parent = nullptr) : PBPaletteSlider(Qt::Horizontal, parent) {}
    explicit PBPaletteSlider(Qt::Orientation orientation, QWidget* parent = nullptr) : QSlider(orientation, parent) {
        setFocusPolicy(Qt::NoFocus);
    }
};

class PBPaletteButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
};

class PBPalettePopUpButton : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
};

class PBPaletteTextField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};

}  // namespace vt
