// SPDX-License-Identifier: GPL-3.0-or-later
// The dark palette's texts read at WCAG AA (4.5:1) on the backgrounds they are drawn on.
#include "App/UI/DarkPalette.h"
#include "Browser/UI/EmptyStateView.h"
#include "Panels/UI/LogPanelStyle.h"
#include "Sync/UI/Status/SyncSymbol.h"
#include "support/UITestApplication.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

// Undoes the sRGB transfer curve for one channel: 0 gives 0 and 255 gives 1. The straight segment
// covers values up to 10 (10 / 255 ≈ 0.039). The argument is a double so that blended values reach
// the curve unrounded.
double channel(double value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// WCAG relative luminance of `colour` drawn over the opaque `background`.
double luminance(const QColor& colour, const QColor& background) {
    // The blend is done on the encoded values, before the curve is undone. White at half alpha
    // over black becomes 127.5, which is a linear value of about 0.21, not 0.5.
    const double a = colour.alphaF();
    auto over = [a](int fg, int bg) { return channel(fg * a + bg * (1 - a)); };
    return 0.2126 * over(colour.red(), background.red()) + 0.7152 * over(colour.green(), background.green()) +
           0.0722 * over(colour.blue(), background.blue());
}

// The result does not depend on which colour is lighter, and runs from 1 (equal) to 21 (black and
// white: 1.05 / 0.05). The background is blended over itself, which leaves it unchanged.
double contrast(const QColor& text, const QColor& background) {
    const double t = luminance(text, background);
    const double b = luminance(background, background);
    return (std::max(t, b) + 0.05) / (std::min(t, b) + 0.05);
}

TEST(DarkPalette, TextsReachFourAndAHalfToOne) {
    // Qt needs the application object before the first QWidget is made.
    test::uiTestApplication();
    const QPalette p = darkApplicationPalette();
    // The sync tint is asked for through a widget, so this one carries the palette under test.
    QWidget themed;
    themed.setPalette(p);
    const struct {
        const char* what;
        QColor text;
        QColor background;
    } cases[] = {
        {"window text", p.color(QPalette::WindowText), p.color(QPalette::Window)},
        {"field text", p.color(QPalette::Text), p.color(QPalette::Base)},
        {"button text", p.color(QPalette::ButtonText), p.color(QPalette::Button)},
        {"tooltip", p.color(QPalette::ToolTipText), p.color(QPalette::ToolTipBase)},
        // Secondary texts: help lines, the sidebar's progress line, the sync item's state.
        {"secondary on window", p.color(QPalette::PlaceholderText), p.color(QPalette::Window)},
        {"secondary on field", p.color(QPalette::PlaceholderText), p.color(QPalette::Base)},
        {"secondary on button", p.color(QPalette::PlaceholderText), p.color(QPalette::Button)},
        {"sync item, secondary tint", syncTintColor(SyncTint::secondary, &themed), p.color(QPalette::Window)},
        {"toolbar and empty grid, secondary", EmptyStateView::secondaryColor(p), p.color(QPalette::Window)},
        {"log panel, secondary", logpanel::secondary(), logpanel::windowBackground()},
        {"log panel, secondary on a control", logpanel::secondary(), logpanel::controlBackground()},
    };
    // EXPECT rather than ASSERT, so one run names every pair that falls short.
    for (const auto& c : cases) EXPECT_GE(contrast(c.text, c.background), 4.5) << c.what;
}

}  // namespace
}  // namespace vt
