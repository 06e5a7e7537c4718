// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Kit/PalettePlacement.h"
#include "Palettes/Kit/ScreenCoordinateFlip.h"

#include <QPointF>
#include <QRect>

#include <optional>
#include <vector>

class QScreen;
class QWidget;

namespace vt {

// The screens and windows as the placement maths sees them: origin at the bottom left of the
// primary screen, y up, screens in the window system's order (primary first). A snapshot of
// the screens when it is made. Main thread only.
class PaletteScreenSpace {
public:
    PaletteScreenSpace();

    const std::vector<PaletteScreen>& screens() const { return screens_; }
    bool hasScreens() const { return !screens_.empty(); }

    platform::Rect toPlacement(const QRect& rect) const;
    QRect toWindowSystem(const platform::Rect& rect) const;
    platform::Point toPlacement(const QPointF& globalPoint) const;

    std::optional<platform::Rect> visibleFrame(const QScreen* screen) const;
    std::optional<platform::Rect> screenFrame(const QScreen* screen) const;

    platform::Rect frame(const QWidget* window) const;
    void setFrame(QWidget* window, const platform::Rect& frame) const;

private:
    ScreenCoordinateFlip flip_;
    std::vector<PaletteScreen> screens_;
};

// The screen of the window the user works in (the focused one), else the primary screen.
QScreen* mainScreen();

}  // namespace vt
