// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace vt {

class PBPaletteChromeView;

// The content of a chrome palette: a dark HUD background with corners of radius 9 at any
// size, translucent where the window system can show it, with the chrome filling it.
class PBPaletteContainerVC : public QWidget {
    Q_OBJECT
public:
    explicit PBPaletteContainerVC(PBPaletteChromeView* chrome, QWidget* parent = nullptr);

    PBPaletteChromeView* chrome() const { return chrome_; }
    bool isTranslucent() const { return translucent_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PBPaletteChromeView* chrome_;
    bool translucent_;
};

}  // namespace vt
