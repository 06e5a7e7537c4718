// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSlider>

namespace vt::settings {

// A horizontal slider over a continuous range of real numbers (a thousand steps per unit).
// Emits valueChanged(double) while dragging.
class ValueSlider : public QSlider {
    Q_OBJECT
public:
    ValueSlider(double minimum, double maximum, QWidget* parent = nullptr);

    double minimumValue() const { return minimum_; }
    double maximumValue() const { return maximum_; }
    double realValue() const;
    // Kept within the range.
    void setRealValue(double value);

signals:
    void realValueChanged(double value);

private:
    double minimum_;
    double maximum_;
};

}  // namespace vt::settings
