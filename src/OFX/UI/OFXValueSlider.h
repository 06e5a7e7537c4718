// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/UI/PBPaletteControls.h"

namespace vt {

// A palette slider over a range of real numbers. With tick marks it has one stop per whole
// number of the range and takes only those; otherwise it moves in fine steps.
class OFXValueSlider : public PBPaletteSlider {
    Q_OBJECT
public:
    OFXValueSlider(double minimum, double maximum, int tickMarks, QWidget* parent = nullptr);

    double minValue() const { return minimum_; }
    double maxValue() const { return maximum_; }
    int numberOfTickMarks() const { return tickMarks_; }
    bool allowsTickMarkValuesOnly() const { return tickMarks_ > 0; }

    double doubleValue() const { return value_; }
    // Shows the value (clamped to the range when drawn) without reporting an edit.
    void setDoubleValue(double value);

signals:
    // The user moved the slider; `released` unless the mouse button is still down.
    void valueEdited(double value, bool released);

private:
    int positionOf(double value) const;
    double valueAt(int position) const;

    static constexpr int fineSteps = 10000;
    const double minimum_;
    const double maximum_;
    const int tickMarks_;
    double value_ = 0;
};

}  // namespace vt
