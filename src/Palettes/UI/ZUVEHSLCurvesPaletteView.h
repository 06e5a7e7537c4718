// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace vt {

class ZUVEHSLCurvesVM;
class ZUVEPaletteDragSurface;

// The HSL-curves palette's content, 460 points wide: the six curve modes, the curve area and
// a footer with the resets. In the curve area a press on a point picks it up, a press
// elsewhere adds one, dragging moves it and the release ends the gesture; a double-click on
// a point removes it.
class ZUVEHSLCurvesPaletteView : public QWidget {
    Q_OBJECT
public:
    explicit ZUVEHSLCurvesPaletteView(ZUVEHSLCurvesVM& vm, QWidget* parent = nullptr);

    static constexpr int kWidth = 460;

    QWidget* curveArea() const { return area_; }
    ZUVEPaletteDragSurface* curveSurface() const { return surface_; }
    QAbstractButton* modeButton(int raw) const { return modeButtons_[static_cast<std::size_t>(raw)]; }
    QPushButton* resetCurveButton() const { return resetCurve_; }
    QPushButton* resetAllButton() const { return resetAll_; }

private:
    void refreshModes();

    ZUVEHSLCurvesVM& vm_;
    QWidget* area_;
    ZUVEPaletteDragSurface* surface_;
    std::vector<QAbstractButton*> modeButtons_;
    QPushButton* resetCurve_;
    QPushButton* resetAll_;
    std::vector<platform::Subscription> subscriptions_;
};

// What the HSL-curves palette hosts: the view on the shared model.
class ZUVEHSLCurvesPaletteRoot : public QWidget {
    Q_OBJECT
public:
    explicit ZUVEHSLCurvesPaletteRoot(QWidget* parent = nullptr);
    ZUVEHSLCurvesPaletteView* view() const { return view_; }

private:
    ZUVEHSLCurvesPaletteView* view_;
};

}  // namespace vt
