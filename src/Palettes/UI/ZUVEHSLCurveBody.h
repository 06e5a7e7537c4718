// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/HSLCurves/HSLCurveBodyEditing.h"
#include "Platform/Observable/Published.h"

#include <QImage>
#include <QWidget>

#include <vector>

namespace vt {

class ZUVEHSLCurvesVM;
class ZUVEPaletteDragSurface;

// The curve-editing surface of the HSL-curves palette: the picture of the current mode's
// curve from the curve renderer, asked for anew after every change of the view model, under
// a drag surface of the same size that turns the pointer into edits (HSLCurveBodyEditing).
// It reports nothing while disabled.
class ZUVEHSLCurveBody : public QWidget {
    Q_OBJECT
public:
    explicit ZUVEHSLCurveBody(ZUVEHSLCurvesVM& vm, QWidget* parent = nullptr);

    static constexpr int kHeight = 170;

    ZUVEPaletteDragSurface* surface() const { return surface_; }
    HSLCurveBodyEditing& editing() { return editing_; }
    // The picture last drawn, as the renderer returned it (null: nothing drawn).
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QImage renderPicture() const;

    ZUVEHSLCurvesVM& vm_;
    HSLCurveBodyEditing editing_;
    ZUVEPaletteDragSurface* surface_;
    QImage picture_;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
