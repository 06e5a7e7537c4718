// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PaletteScreenSpace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace vt {
namespace {

// Converts between the window system's coordinates, with y down, and the placement maths, with y
// up. The flip is built from the primary screen's frame, and every rectangle or point passes
// through it in one direction or the other. Reading and moving windows build on the same
// conversions.
platform::Rect plain(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

platform::Rect primaryFrame() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // With no primary screen the flip is built from a default rectangle instead of reading through
    // null.
    return primary ? plain(primary->geometry()) : platform::Rect{};
}

}  // namespace

// The flip is initialised before the loop runs, because toPlacement() depends on it.
PaletteScreenSpace::PaletteScreenSpace() : flip_(primaryFrame()) {
    for (const QScreen* screen : QGuiApplication::screens())
        screens_.push_back({toPlacement(screen->geometry()), toPlacement(screen->availableGeometry())});
}

platform::Rect PaletteScreenSpace::toPlacement(const QRect& rect) const { return flip_.toBottomLeft(plain(rect)); }

QRect PaletteScreenSpace::toWindowSystem(const platform::Rect& rect) const {
    const platform::Rect r = flip_.toTopLeft(rect);
    // Position and size are rounded separately, so the right edge may differ by one from the
    // rounded exact edge.
    const auto whole = [](double v) { return static_cast<int>(std::lround(v)); };
    return QRect(whole(r.x), whole(r.y), whole(r.width), whole(r.height));
}

platform::Point PaletteScreenSpace::toPlacement(const QPointF& globalPoint) const {
    return flip_.toBottomLeft(platform::Point{globalPoint.x(), globalPoint.y()});
}

std::optional<platform::Rect> PaletteScreenSpace::visibleFrame(const QScreen* screen) const {
    if (!screen) return std::nullopt;
    // The geometry is read at the time of the call but converted with the flip taken at
    // construction.
    return toPlacement(screen->availableGeometry());
}

std::optional<platform::Rect> PaletteScreenSpace::screenFrame(const QScreen* screen) const {
    if (!screen) return std::nullopt;
    return toPlacement(screen->geometry());
}

platform::Rect PaletteScreenSpace::frame(const QWidget* window) const { return toPlacement(window->frameGeometry()); }

void PaletteScreenSpace::setFrame(QWidget* window, const platform::Rect& frame) const {
    // Sizes are compared after rounding: a frame 380.3 wide on a widget 380 wide, with equal
    // heights, is a plain move.
    const QRect target = toWindowSystem(frame);
    // Frameless palettes have no decoration, so the frame is the widget's geometry.
    if (target.size() == window->size())
        window->move(target.topLeft());
    else
        window->setGeometry(target);
}

QScreen* mainScreen() {
    if (const QWindow* focused = QGuiApplication::focusWindow())
        if (QScreen* screen = focused->screen()) return screen;
    // Can still be null when no screen is connected, so callers check the result.
    return QGuiApplication::primaryScreen();
}

}  // namespace vt
