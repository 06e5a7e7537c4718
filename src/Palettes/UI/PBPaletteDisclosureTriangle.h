// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Sections/DisclosureTween.h"

#include <QWidget>

class QTimer;

namespace vt {

// The triangle of a section header: pointing right when collapsed, down when expanded,
// turning between the two in 0.12 s. Clicks go through to the header.
class PBPaletteDisclosureTriangle : public QWidget {
    Q_OBJECT
public:
    explicit PBPaletteDisclosureTriangle(QWidget* parent = nullptr);

    double angle() const { return tween_.angle(); }
    double targetAngle() const { return tween_.targetAngle(); }
    bool isAnimating() const { return timer_ != nullptr; }

    void setExpanded(bool expanded, bool animated);
    // One animation frame at the clock's current time (the timer calls it 60 times a second).
    void advanceAnimation();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void stopTimer();

    DisclosureTween tween_;
    QTimer* timer_ = nullptr;
};

}  // namespace vt
