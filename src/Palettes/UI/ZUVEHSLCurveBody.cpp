// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/ZUVEHSLCurveBody.h"

#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"
#include "Palettes/UI/PaletteScreenSpace.h"
#include "Palettes/UI/ZUVEHSLCurvesSkiaRenderer.h"
#include "Palettes/UI/ZUVEPaletteDragSurface.h"

#include <QEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace vt {

// Shows the current curve as a rendered image and passes the pointer events of a covering drag
// surface to editing_. Changes published by the view model schedule a repaint, and paintEvent then
// has renderPicture() gather the model's state into one renderer input. resizeEvent gives the
// surface and editing_ the body's size, so pointer positions and editing share one coordinate
// system. The surface's enabled flag follows the widget's own, starting from its state at
// construction.
ZUVEHSLCurveBody::ZUVEHSLCurveBody(ZUVEHSLCurvesVM& vm, QWidget* parent)
    : QWidget(parent), vm_(vm), editing_(vm), surface_(new ZUVEPaletteDragSurface(this)) {
    setFixedHeight(kHeight);
    setObjectName(QStringLiteral("zuve.hslcurves.body"));
    setAccessibleName(QStringLiteral("HSL curve"));
    surface_->onDown = [this](QPointF p) { editing_.press(p.x(), p.y()); };
    surface_->onDrag = [this](QPointF p) { editing_.drag(p.x(), p.y()); };
    surface_->onUp = [this](QPointF) { editing_.release(); };
    surface_->onDoubleClick = [this](QPointF p) { editing_.doubleClick(p.x(), p.y()); };
    surface_->onRightClick = [this](QPointF p) { editing_.rightClick(p.x(), p.y()); };
    surface_->enabled = isEnabled();

    auto redraw = [this](const auto&) { update(); };
    subscriptions_.push_back(vm_.curves.subscribe(redraw));
    subscriptions_.push_back(vm_.selected.subscribe(redraw));
    subscriptions_.push_back(vm_.histograms.subscribe(redraw));
    subscriptions_.push_back(vm_.histogramsBefore.subscribe(redraw));
    subscriptions_.push_back(vm_.hasLivePreview.subscribe(redraw));
    subscriptions_.push_back(vm_.observeMode(redraw));
}

void ZUVEHSLCurveBody::resizeEvent(QResizeEvent*) {
    surface_->setGeometry(rect());
    editing_.setSize(width(), height());
}

void ZUVEHSLCurveBody::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) surface_->enabled = isEnabled();
    QWidget::changeEvent(event);
}

QImage ZUVEHSLCurveBody::renderPicture() const {
    const ZUVEHSLCurveMode mode = *vm_.mode();
    // Histograms are stored by input axis, not by mode, so modes with the same axis share one.
    const auto axis = static_cast<std::size_t>(inputAxis(mode));
    ZUVEHSLCurvesSkiaRenderer::Input in;
    in.mode = rawValue(mode);
    // The input holds pointers into the model's histograms rather than copies, so it must not
    // outlive this call.
    in.histogram = &(*vm_.histogramsBefore)[axis];
    // Without a live preview the second histogram is left unset.
    if (*vm_.hasLivePreview) in.histogramAfter = &(*vm_.histograms)[axis];
    in.curveSamples = vm_.curveSamples(mode);
    for (const PBHSLCurvePoint& p : vm_.currentCurve()) {
        in.pointsX.push_back(p.x);
        in.pointsY.push_back(p.y);
    }
    // -1 stands for no selected point.
    in.selectedIndex = vm_.selected->value_or(-1);
    // At least 1 by 1, so a body not yet laid out does not ask for an empty picture.
    in.size = QSizeF(std::max(width(), 1), std::max(height(), 1));
    const QScreen* screen = mainScreen();
    in.scale = screen ? screen->devicePixelRatio() : 2.0;
    return ZUVEHSLCurvesSkiaRenderer::curve(in);
}

void ZUVEHSLCurveBody::paintEvent(QPaintEvent*) {
    picture_ = renderPicture();
    if (picture_.isNull()) return;  // an empty picture of the surface's size
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The size in points is the pixel size divided by the image's pixel ratio: 600 by 340 pixels
    // at ratio 2 gives 300 by 170. The picture is drawn at that size, centred in the body.
    const QSizeF points = picture_.deviceIndependentSize();
    p.drawImage(QRectF(QPointF((width() - points.width()) / 2, (height() - points.height()) / 2), points), picture_);
}

}  // namespace vt
