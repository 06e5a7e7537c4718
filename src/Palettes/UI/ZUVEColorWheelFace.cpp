// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/ZUVEColorWheelFace.h"

#include "Palettes/ColorWheels/ColorWheelFaceGeometry.h"
#include "Palettes/UI/ZUVEPaletteDragSurface.h"
#include "Platform/UI/SystemFont.h"

#include <QConicalGradient>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace vt {
namespace {

using namespace wheelFace;

// Paints one colour wheel and turns pointer and key input on it into edits. The constructor lays
// three drag surfaces over the disc and the two bars and routes their callbacks to editor_,
// shifting puck points into face coordinates first. When the model publishes a change to the
// wheels, the tonal range or the chroma flag, a subscription schedules a repaint. paintEvent then
// reads the model afresh, so the face keeps no copy of the wheel's values. The same centre, radius
// and bar constants place both the drawing and the drag surfaces, which keeps what is seen and
// what is hit aligned.
QColor grey(double level, double opacity = 1.0) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(opacity));
}

// discGrey is the grey at the disc's centre, which fades out towards the rim. tint is laid evenly
// over the whole disc afterwards. The two bar colours belong to the left bar; the right one takes
// its colours from the puck's hue.
struct WheelLook {
    double discGrey;
    QColor tint;
    QColor barTop, barBottom;
};

// An index other than dark, mid and light gets the default look, whose transparent tint leaves the
// disc as the ring and the fade made it.
WheelLook lookOf(int index) {
    switch (index) {
        case dark: return {0.34, grey(0, 0.14), grey(0.3), grey(0)};
        case mid: return {0.52, grey(0, 0.05), grey(0.62), grey(0.22)};
        case light: return {0.96, grey(1, 0.16), grey(1), grey(0.5)};
        default: return {0.6, Qt::transparent, grey(1), grey(0)};
    }
}

const QColor kAccentRed = QColor::fromRgbF(0.95f, 0.35f, 0.28f);

struct HueLabel {
    const char* text;
    double degrees;  // clockwise from the positive x axis
};
// Because screen y grows downwards, -90 is the top of the disc and the list walks clockwise from
// there in steps of 60 degrees.
constexpr HueLabel kHueLabels[] = {{"R", -90}, {"Mg", -30}, {"B", 30}, {"C", 90}, {"Gr", 150}, {"Yl", 210}};

// Screen y grows downwards, so growing degrees turn clockwise. For example, -90 gives cos 0 and
// sin -1, the point straight above the centre at the given radius.
QPointF polar(double radius, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return {kCenterX + radius * std::cos(a), kCenterY + radius * std::sin(a)};
}

// x is the left edge of a bar 10 wide, so callers pass the bar's centre minus 5. The gradient
// spans the bar's full height, with top at kBarTop.
void drawBar(QPainter& p, double x, const QColor& top, const QColor& bottom) {
    const QRectF rect(x, kBarTop, 10, kBarHeight);
    QLinearGradient g(rect.center().x(), kBarTop, rect.center().x(), kBarTop + kBarHeight);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    QPainterPath path;
    path.addRoundedRect(rect, 3, 3);
    p.fillPath(path, g);
    p.setPen(QPen(grey(1, 0.18), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

}  // namespace

ZUVEColorWheelFace::ZUVEColorWheelFace(ZUVEColorWheelsVM& vm, int index, QWidget* parent)
    : QWidget(parent), vm_(vm), editor_(vm, index) {
    setFixedSize(int(kWidth), int(kHeight));
    // A click on the face gives it the arrow keys.
    setFocusPolicy(Qt::ClickFocus);

    // The square is centred on the disc and its side is 8 less than the diameter, leaving 4 points
    // free at the left, right, top and bottom of the disc.
    const double puckSide = 2 * kDiscRadius - 8;
    puckArea_ = new ZUVEPaletteDragSurface(this);
    puckArea_->setGeometry(int(kCenterX - puckSide / 2), int(kCenterY - puckSide / 2), int(puckSide), int(puckSide));
    // Read back from the geometry rather than computed again, so that it includes the rounding to
    // whole points done by int().
    const QPointF puckOrigin = puckArea_->geometry().topLeft();
    // Points arrive relative to the drag surface, while the editor works in face coordinates,
    // hence the added origin. Capturing it by value is enough because the face has a fixed size.
    puckArea_->onDown = [this, puckOrigin](QPointF p) {
        vm_.activeWheel.setIfChanged(editor_.index());
        editor_.puckDown(p.x() + puckOrigin.x(), p.y() + puckOrigin.y());
    };
    puckArea_->onDrag = [this, puckOrigin](QPointF p) { editor_.puckDrag(p.x() + puckOrigin.x(), p.y() + puckOrigin.y()); };
    puckArea_->onUp = [this](QPointF) { editor_.puckUp(); };
    puckArea_->onDoubleClick = [this](QPointF) { editor_.puckDoubleClick(); };

    auto makeBar = [this](double centreX, ColorWheelFaceEditor::Bar bar) {
        auto* area = new ZUVEPaletteDragSurface(this);
        // 24 wide around a bar of 10, which gives the pointer 7 extra points on either side. The
        // area starts at y 0 and has the face's full height, so p.y() is already a face coordinate
        // and needs no offset.
        area->setGeometry(int(centreX - 12), 0, 24, int(kHeight));
        area->onDown = [this, bar](QPointF p) { editor_.barDown(bar, p.y()); };
        area->onDrag = [this, bar](QPointF p) { editor_.barDrag(bar, p.y()); };
        area->onUp = [this](QPointF) { editor_.barUp(); };
        area->onDoubleClick = [this, bar](QPointF) { editor_.barDoubleClick(bar); };
        return area;
    };
    leftArea_ = makeBar(kLeftBarX, ColorWheelFaceEditor::Bar::left);
    rightArea_ = makeBar(kRightBarX, ColorWheelFaceEditor::Bar::right);
    leftArea_->setToolTip(index == global
                              ? QStringLiteral("Master (luma) for this wheel — drag up/down; double-click resets")
                              : QStringLiteral("Tonal range this wheel works on — drag up/down widens/narrows; "
                                               "double-click resets"));
    rightArea_->setToolTip(QStringLiteral("Saturation for this wheel — drag up/down; double-click resets"));

    subscriptions_.push_back(vm_.wheels.subscribe([this](const auto&) { update(); }));
    subscriptions_.push_back(vm_.range.subscribe([this](const auto&) { update(); }));
    // Chroma affects both input and looks: updateEnabled() opens or closes the right bar's
    // surface, and update() redraws that bar in colour or grey.
    subscriptions_.push_back(vm_.chromaEnabled.subscribe([this](bool) {
        updateEnabled();
        update();
    }));
    // Sets the starting flags, since changeEvent reports later changes only. It must come after
    // the three surfaces are created.
    updateEnabled();
}

void ZUVEColorWheelFace::updateEnabled() {
    const bool on = isEnabled();
    puckArea_->enabled = on;
    leftArea_->enabled = on;
    // The saturation bar needs both an enabled face and chroma; the puck and the left bar depend
    // on the face alone.
    rightArea_->enabled = on && *vm_.chromaEnabled;
}

void ZUVEColorWheelFace::changeEvent(QEvent* event) {
    // Qt also sends EnabledChange when an ancestor is enabled or disabled, so the surfaces follow
    // the whole palette's state.
    if (event->type() == QEvent::EnabledChange) updateEnabled();
    QWidget::changeEvent(event);
}

// Handles presses that reach the face itself, such as those outside the surfaces, so that they too
// make this wheel the active one.
void ZUVEColorWheelFace::mousePressEvent(QMouseEvent* event) {
    vm_.activeWheel.setIfChanged(editor_.index());
    QWidget::mousePressEvent(event);
}

void ZUVEColorWheelFace::keyPressEvent(QKeyEvent* event) {
    // The step is in the puck's own axes, where up is positive, so Key_Up gives dy 1 although
    // screen y would shrink.
    int dx = 0, dy = 0;
    switch (event->key()) {
        case Qt::Key_Left: dx = -1; break;
        case Qt::Key_Right: dx = 1; break;
        case Qt::Key_Up: dy = 1; break;
        case Qt::Key_Down: dy = -1; break;
        default: QWidget::keyPressEvent(event); return;
    }
    // Shift counts if either the live keyboard state or the event reports it.
    if (isEnabled()) editor_.arrowKey(dx, dy, QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier ||
                                                  event->modifiers() & Qt::ShiftModifier);
    // Accepting the event keeps a handled arrow key from travelling on to the parent widget; other
    // keys go to the base class above.
    event->accept();
}

void ZUVEColorWheelFace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int index = editor_.index();
    const WheelLook look = lookOf(index);
    const auto& wheel = (*vm_.wheels)[static_cast<std::size_t>(index)];
    const QPointF centre(kCenterX, kCenterY);

    // 1. The disc: a hue ring starting red at the top and running clockwise, greyed towards
    // the centre, then the wheel's tint.
    {
        QPainterPath disc;
        disc.addEllipse(centre, kDiscRadius, kDiscRadius);
        p.save();
        p.setClipPath(disc);
        // Qt's conical gradient runs counter-clockwise from its start angle; the colour at
        // position t is then the hue t of the clockwise ring.
        QConicalGradient ring(centre, 90);
        // Thirteen stops, 30 degrees apart. At i = 12, t is 1 and fmod wraps it to hue 0, the red
        // of the first stop, so the ring closes without a seam. At i = 4 the hue is 1/3, green,
        // 120 degrees counter-clockwise from the top, which is where the Gr label sits.
        for (int i = 0; i <= 12; ++i) {
            const double t = i / 12.0;
            ring.setColorAt(t, QColor::fromHsvF(float(std::fmod(t, 1.0)), 0.85f, 0.95f));
        }
        p.fillPath(disc, ring);
        QRadialGradient fade(centre, kDiscRadius);
        fade.setColorAt(0, grey(look.discGrey));
        // The rim colour is the same grey with zero opacity, so only the strength of the grey
        // changes along the radius.
        fade.setColorAt(1, grey(look.discGrey, 0));
        p.fillPath(disc, fade);
        p.fillPath(disc, look.tint);
        p.restore();
    }

    // 2. Graticule.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(grey(0.75, 0.5), 1));
    p.drawEllipse(centre, kDiscRadius, kDiscRadius);
    p.setPen(QPen(grey(0.7, 0.45), 1));
    for (int k = 0; k < 12; ++k) p.drawLine(polar(kDiscRadius + 1.5, k * 30.0), polar(kDiscRadius + 4.5, k * 30.0));
    p.setFont(platform::systemFont(7, QFont::DemiBold));
    p.setPen(grey(0.28));
    for (const HueLabel& label : kHueLabels) {
        const QPointF at = polar(kDiscRadius - 8, label.degrees);
        p.drawText(QRectF(at.x() - 10, at.y() - 6, 20, 12), Qt::AlignCenter, QString::fromLatin1(label.text));
    }

    // 3. Value bars.
    const bool chroma = *vm_.chromaEnabled;
    drawBar(p, kLeftBarX - 5, look.barTop, look.barBottom);
    const double h = barHue(wheel.x, wheel.y);
    // Without chroma the right bar and its knob are still drawn, but in greys, matching the
    // disabled drag surface.
    if (chroma)
        drawBar(p, kRightBarX - 5, QColor::fromHsvF(float(h), 0.85f, 0.62f), QColor::fromHsvF(float(h), 0.1f, 0.08f));
    else
        drawBar(p, kRightBarX - 5, grey(0.3), grey(0.06));
    if (const auto band = tonalBand(index, *vm_.range)) {
        // The band's upper end is its second value and gives the top edge. The max() below keeps
        // the height from going negative if the ends cross.
        const double top = barY(band->second), bottom = barY(band->first);
        QPainterPath path;
        path.addRoundedRect(QRectF(kLeftBarX - 5, top, 10, std::max(bottom - top, 0.0)), 3, 3);
        p.fillPath(path, QColor::fromRgbF(1, 0.7f, 0, 0.5f));
    }
    p.setPen(QPen(grey(1, 0.5), 1));
    p.setBrush(grey(0.08));
    p.drawEllipse(QPointF(kLeftBarX, barY(leftValue(index, wheel, *vm_.range))), 5, 5);
    p.setPen(QPen(grey(0, 0.55), 1));
    p.setBrush(chroma ? kAccentRed : grey(0.4));
    p.drawEllipse(QPointF(kRightBarX, barY(rightValue(wheel))), 4.5, 4.5);

    // 4. The puck, with a soft shadow.
    const auto [px, py] = puckCenter(wheel.x, wheel.y);
    // The shadow shows as a thin rim: its radius is 6.7, while the puck reaches 5.5 plus half of
    // its 1.4 pen, which is 6.2.
    p.setPen(Qt::NoPen);
    p.setBrush(grey(0, 0.25));
    p.drawEllipse(QPointF(px, py), 6.7, 6.7);
    p.setBrush(grey(0, 0.12));
    p.setPen(QPen(grey(1, 0.9), 1.4));
    p.drawEllipse(QPointF(px, py), 5.5, 5.5);

    if (hasFocus()) {
        p.setPen(QPen(grey(1, 0.25), 1));
        p.setBrush(Qt::NoBrush);
        // The focus ring lies at 6.5 outside the disc, clear of the tick marks, which end at 4.5.
        p.drawEllipse(centre, kDiscRadius + 6.5, kDiscRadius + 6.5);
    }
}

}  // namespace vt
