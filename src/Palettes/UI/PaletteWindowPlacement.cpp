// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PaletteWindowPlacement.h"

#include "Palettes/Kit/PalettePlacement.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Palettes/UI/PaletteScreenSpace.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace vt {
namespace {

// The screen of the application's main window: the active window unless that is a palette.
QScreen* mainWindowScreen() {
    QWidget* active = QApplication::activeWindow();
    if (!active || qobject_cast<PBPalettePanel*>(active)) return nullptr;
    return active->screen();
}

std::optional<platform::Rect> bestVisibleFrame(const PaletteScreenSpace& space, const platform::Rect& rect,
                                               const QWidget* window) {
    std::optional<platform::Rect> fallback;
    if (window && window->screen()) fallback = space.visibleFrame(window->screen());
    if (!fallback) fallback = space.visibleFrame(mainScreen());
    return bestVisibleFrame(rect, space.screens(), fallback);
}

}  // namespace

void placePalette(QWidget* panel, PBPaletteAnchor anchor, QWidget* window) {
    if (!panel) return;
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = mainWindowScreen();
    if (!screen) screen = mainScreen();
    // Without any screen there is no area to place into or centre on; the panel stays.
    if (!screen) return;
    const PaletteScreenSpace space;
    const platform::Rect visible = *space.visibleFrame(screen);
    // For the toolbox at the top left, the window's content, not its frame: laid over the title
    // bar it hid the title and the window manager's buttons.
    std::optional<platform::Rect> windowFrame;
    if (window)
        windowFrame = anchor == PBPaletteAnchor::topLeft ? space.toPlacement(window->geometry()) : space.frame(window);
    const platform::Rect frame = space.frame(panel);
    platform::Point origin = placedPaletteOrigin(frame.size(), anchor, visible, windowFrame);
    // The toolbox goes beside the window, top-aligned with its content, where the screen has
    // room on the left: inside, it covers the photo's corner.
    if (anchor == PBPaletteAnchor::topLeft && window) {
        const double left = space.frame(window).minX() - frame.width - placementInset;
        if (left >= visible.minX())
            origin = clampedPaletteOrigin({left, windowFrame->maxY() - frame.height, frame.width, frame.height}, visible);
    }
    space.setFrame(panel, {origin.x, origin.y, frame.width, frame.height});
}

std::optional<QRect> bestVisibleFrame(const QRect& rect, const QWidget* window) {
    const PaletteScreenSpace space;
    const auto best = bestVisibleFrame(space, space.toPlacement(rect), window);
    if (!best) return std::nullopt;
    return space.toWindowSystem(*best);
}

void clampPaletteToScreen(QWidget* panel) {
    if (!panel) return;
    const PaletteScreenSpace space;
    const platform::Rect frame = space.frame(panel);
    const auto area = bestVisibleFrame(space, frame, nullptr);
    if (!area) return;
    if (const auto origin = screenClampedPaletteOrigin(frame, *area))
        space.setFrame(panel, {origin->x, origin->y, frame.width, frame.height});
}

void clampPaletteAfterDrag(QWidget* window) {
    if (!window) return;
    const PaletteScreenSpace space;
    const platform::Rect frame = space.frame(window);
    const auto area = bestVisibleFrame(space, frame, nullptr);
    if (!area) return;
    if (const auto origin = dragClampedPaletteOrigin(frame, *area))
        space.setFrame(window, {origin->x, origin->y, frame.width, frame.height});
}

}  // namespace vt
