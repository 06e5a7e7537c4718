// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Kit/PBPaletteResize.h"

#include <QWidget>

#include <functional>
#include <memory>

class QMenu;

namespace vt {

class PBPaletteCloseButton;
class PBPaletteChromeLabel;
class PBPaletteDragStrip;
class PBPaletteHeaderDragArea;
class PBPaletteOptionsButton;
class PBPaletteResizeGrip;
class PaletteHairline;

// The chrome a palette draws around its content, top to bottom: a 10-point header with the
// close button and a drag strip, a hairline, a 23-point title row with the title and an
// optional options button, a hairline, then the content. A resizable palette also gets a
// grip in the bottom-trailing corner, above the content. The chrome is 35 points high.
class PBPaletteChromeView : public QWidget {
    Q_OBJECT
public:
    using MenuBuilder = std::function<std::unique_ptr<QMenu>()>;

    PBPaletteChromeView(const QString& title, QWidget* content, PBPaletteResize axes, QWidget* parent = nullptr);
    ~PBPaletteChromeView() override;

    // What the close button does; without it the button closes the window.
    std::function<void()> onClose;

    // The options menu, built anew at every click. Setting none hides the options button.
    void setMenuBuilder(MenuBuilder builder);
    const MenuBuilder& menuBuilder() const { return menuBuilder_; }

    void closeClicked();
    void optionsClicked(QWidget* sender);

    PBPaletteResize resizeAxes() const { return axes_; }
    QWidget* content() const { return content_; }
    PBPaletteHeaderDragArea* header() const { return header_; }
    PBPaletteCloseButton* closeButton() const { return closeButton_; }
    PBPaletteDragStrip* dragStrip() const { return dragStrip_; }
    PBPaletteHeaderDragArea* titleRow() const { return titleRow_; }
    PBPaletteChromeLabel* titleLabel() const { return titleLabel_; }
    PBPaletteOptionsButton* optionsButton() const { return optionsButton_; }
    PaletteHairline* firstSeparator() const { return separators_[0]; }
    PaletteHairline* secondSeparator() const { return separators_[1]; }
    // Nothing for a palette that cannot be resized.
    PBPaletteResizeGrip* resizeGrip() const { return grip_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeGrip();

    const PBPaletteResize axes_;
    MenuBuilder menuBuilder_;
    QWidget* content_ = nullptr;
    PBPaletteHeaderDragArea* header_ = nullptr;
    PBPaletteCloseButton* closeButton_ = nullptr;
    PBPaletteDragStrip* dragStrip_ = nullptr;
    PBPaletteHeaderDragArea* titleRow_ = nullptr;
    PBPaletteChromeLabel* titleLabel_ = nullptr;
    PBPaletteOptionsButton* optionsButton_ = nullptr;
    PaletteHairline* separators_[2] = {nullptr, nullptr};
    PBPaletteResizeGrip* grip_ = nullptr;
};

}  // namespace vt
