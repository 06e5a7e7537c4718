// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace vt {

// The indeterminate spinning progress indicator: twelve spokes, the brightest one turning.
namespace SharedGallerySpinnerDrawing {
inline constexpr int spokes = 12;
void paint(QPainter& painter, const QRectF& box, int phase, const QColor& colour);
}  // namespace SharedGallerySpinnerDrawing

class SharedGallerySpinner : public QWidget {
public:
    explicit SharedGallerySpinner(int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int phase_ = 0;
};

}  // namespace vt
