// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/ZUVEHSLCurvesPaletteView.h"

#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"
#include "Palettes/UI/PaletteScreenSpace.h"
#include "Palettes/UI/ZUVEHSLCurvesSkiaRenderer.h"
#include "Palettes/UI/ZUVEPaletteDragSurface.h"
#include "Platform/UI/SystemFont.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace vt {
namespace {

const char* const kModeTitles[] = {"Hue vs Hue", "Hue vs Sat", "Hue vs Lum", "Lum vs Sat", "Sat vs Sat", "Sat vs Lum"};
constexpr double kHitRadius = 8;  // points around a point that pick it up

// The curve picture, redrawn by the renderer whenever one of its inputs changes.
class CurveArea : public QWidget {
public:
    CurveArea(ZUVEHSLCurvesVM& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
        setFixedHeight(170);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    // The drag surface covers the whole picture.
    void resizeEvent(QResizeEvent*) override {
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
    }

    void paintEvent(QPaintEvent*) override {
        const ZUVEHSLCurveMode mode = *vm_.mode();
        const int axis = inputAxis(mode);
        ZUVEHSLCurvesSkiaRenderer::Input in;
        in.mode = rawValue(mode);
        in.histogram = &(*vm_.histogramsBefore)[static_cast<std::size_t>(axis)];
        if (*vm_.hasLivePreview) in.histogramAfter = &(*vm_.histograms)[static_cast<std::size_t>(axis)];
        in.curveSamples = vm_.curveSamples(mode);
        for (const auto& p : vm_.currentCurve()) {
            in.pointsX.push_back(p.x);
            in.pointsY.push_back(p.y);
        }
        in.selectedIndex = vm_.selected->value_or(-1);
        in.size = QSizeF(std::max(width(), 1), std::max(height(), 1));
        const QScreen* screen = mainScreen();
        in.scale = screen ? screen->devicePixelRatio() : 2.0;
        const QImage image = ZUVEHSLCurvesSkiaRenderer::curve(in);
        if (image.isNull()) return;  // an empty picture
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), image);
    }

private:
    ZUVEHSLCurvesVM& vm_;
};

}  // namespace

ZUVEHSLCurvesPaletteView::ZUVEHSLCurvesPaletteView(ZUVEHSLCurvesVM& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
    setFixedWidth(kWidth);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgbF(0.85f, 0.85f, 0.85f));
    setPalette(pal);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 8, 10, 6);
    stack->setSpacing(6);

    auto* modes = new QHBoxLayout();
    modes->setSpacing(2);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int raw = 0; raw < 6; ++raw) {
        auto* button = new QPushButton(QString::fromLatin1(kModeTitles[raw]));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(platform::systemFont(10));
        button->setMinimumWidth(10);
        button->setObjectName(QStringLiteral("zuve.hslcurves.mode.%1").arg(raw));
        // A segmented look in which the shown curve stands out.
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: rgba(255,255,255,20); border: 1px solid rgba(255,255,255,30);"
            " border-radius: 4px; padding: 3px 2px; color: rgb(200,200,200); }"
            "QPushButton:checked { background: rgba(255,255,255,80); color: white; }"));
        group->addButton(button, raw);
        modes->addWidget(button, 1);
        modeButtons_.push_back(button);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int raw) {
        vm_.settle();
        if (const auto mode = hslCurveModeFromRaw(raw)) vm_.setMode(*mode);
    });
    stack->addLayout(modes);

    area_ = new CurveArea(vm, this);
    surface_ = new ZUVEPaletteDragSurface(area_);
    stack->addWidget(area_);

    auto unit = [this](QPointF p) {
        const double w = std::max(area_->width(), 1), h = std::max(area_->height(), 1);
        return std::make_pair(p.x() / w, 1.0 - p.y() / h);
    };
    auto hit = [this](QPointF p) -> int {
        const double w = std::max(area_->width(), 1), h = std::max(area_->height(), 1);
        const auto& curve = vm_.currentCurve();
        int best = -1;
        double bestDistance = kHitRadius;
        for (std::size_t i = 0; i < curve.size(); ++i) {
            const double d = std::hypot(curve[i].x * w - p.x(), (1 - curve[i].y) * h - p.y());
            if (d <= bestDistance) {
                bestDistance = d;
                best = static_cast<int>(i);
            }
        }
        return best;
    };
    surface_->onDown = [this, unit, hit](QPointF p) {
        int index = hit(p);
        if (index < 0) {
            const auto [x, y] = unit(p);
            index = vm_.addPoint(x, y);
        }
        vm_.selected.setIfChanged(index);
    };
    surface_->onDrag = [this, unit](QPointF p) {
        if (!*vm_.selected) return;
        const auto [x, y] = unit(p);
        vm_.movePoint(**vm_.selected, x, y);
    };
    // The end of a drag commits it.
    surface_->onUp = [this](QPointF) { vm_.settle(); };
    surface_->onDoubleClick = [this, hit](QPointF p) {
        const int index = hit(p);
        if (index >= 0) vm_.removePoint(index);
        vm_.settle();
    };

    auto* footer = new QHBoxLayout();
    footer->setSpacing(8);
    auto* hint = new QLabel(QStringLiteral("Click to add · double-click to remove"));
    hint->setFont(platform::systemFont(10));
    QPalette hintColour = hint->palette();
    hintColour.setColor(QPalette::WindowText, QColor::fromRgbF(0.55f, 0.55f, 0.55f));
    hint->setPalette(hintColour);
    footer->addWidget(hint);
    footer->addStretch(1);
    resetCurve_ = new QPushButton(QStringLiteral("Reset Curve"));
    resetAll_ = new QPushButton(QStringLiteral("Reset All"));
    for (QPushButton* b : {resetCurve_, resetAll_}) {
        b->setFont(platform::systemFont(11));
        b->setFocusPolicy(Qt::NoFocus);
        footer->addWidget(b);
    }
    connect(resetCurve_, &QPushButton::clicked, this, [this] { vm_.resetCurve(); });
    connect(resetAll_, &QPushButton::clicked, this, [this] { vm_.resetAll(); });
    stack->addLayout(footer);

    auto redraw = [this](const auto&) { area_->update(); };
    subscriptions_.push_back(vm_.curves.subscribe(redraw));
    subscriptions_.push_back(vm_.selected.subscribe(redraw));
    subscriptions_.push_back(vm_.histograms.subscribe(redraw));
    subscriptions_.push_back(vm_.histogramsBefore.subscribe(redraw));
    subscriptions_.push_back(vm_.hasLivePreview.subscribe(redraw));
    subscriptions_.push_back(vm_.observeMode([this](const ZUVEHSLCurveMode&) {
        refreshModes();
        area_->update();
    }));
    refreshModes();
}

void ZUVEHSLCurvesPaletteView::refreshModes() {
    const int current = rawValue(*vm_.mode());
    for (std::size_t i = 0; i < modeButtons_.size(); ++i) modeButtons_[i]->setChecked(int(i) == current);
}

ZUVEHSLCurvesPaletteRoot::ZUVEHSLCurvesPaletteRoot(QWidget* parent) : QWidget(parent) {
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    view_ = new ZUVEHSLCurvesPaletteView(ZUVEHSLCurvesVM::shared());
    fill->addWidget(view_);
}

}  // namespace vt
