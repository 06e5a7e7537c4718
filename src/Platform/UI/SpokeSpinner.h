// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace vt::platform {

// How an indeterminate spinner looks: its spokes, how fast they turn and how they fade.
// Lengths are fractions of half the box's side unless said otherwise.
struct SpokeSpinnerLook {
    int spokes;
    int intervalMs;     // one step of the turning
    double inset;       // pixels the widget leaves free on each edge
    double innerRadius;
    double outerRadius;
    bool capInside;     // the outer end is pulled in so that the round cap stays inside the box
    double penWidth;    // fraction of the side
    double minPenWidth; // pixels
    double fadeStep;    // alpha lost per spoke behind the brightest
    double minAlpha;

    // Eight short spokes: small status indicators beside a symbol or a line of text.
    static const SpokeSpinnerLook compact;
    // Twelve long spokes: a loading indicator on its own or over a thumbnail.
    static const SpokeSpinnerLook standard;
};

// The spinner drawn into `box`, the spoke at `phase` brightest, the ones behind it fading.
void paintSpokeSpinner(QPainter& painter, const QRectF& box, int phase, const QColor& colour,
                       const SpokeSpinnerLook& look);

// The spinner as a widget of its own, in the window text colour, turning while it is shown;
// clicks go through it to what lies beneath.
class SpokeSpinner : public QWidget {
public:
    SpokeSpinner(int diameter, const SpokeSpinnerLook& look, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    SpokeSpinnerLook look_;
    QTimer timer_;
    int phase_ = 0;
};

}  // namespace vt::platform
