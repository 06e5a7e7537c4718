// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace vt {

// A one-point line in white at 10 % that divides parts of a palette.
class PaletteHairline : public QWidget {
    Q_OBJECT
public:
    explicit PaletteHairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vt
