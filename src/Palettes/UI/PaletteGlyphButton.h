// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

namespace vt {

// A borderless button that shows one named palette symbol in a given colour, centred in its
// frame. It never takes the keyboard focus.
class PaletteGlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    PaletteGlyphButton(const QString& symbol, double pointSize, const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double pointSize_;
    QColor color_;
};

}  // namespace vt
