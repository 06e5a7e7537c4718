// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace vt {

class PaletteGlyphButton;
class ZUVEColorWheelFace;
class ZUVEColorWheelsVM;

// One wheel of the colour-grading palette: a header with the wheel's icon, title and reset
// button above its face.
class ZUVEColorWheelColumn : public QWidget {
    Q_OBJECT
public:
    ZUVEColorWheelColumn(ZUVEColorWheelsVM& vm, int index, QWidget* parent = nullptr);

    ZUVEColorWheelFace* face() const { return face_; }
    PaletteGlyphButton* resetButton() const { return reset_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    ZUVEColorWheelsVM& vm_;
    int index_;
    ZUVEColorWheelFace* face_;
    PaletteGlyphButton* reset_;
};

}  // namespace vt
