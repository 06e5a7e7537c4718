// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteChromeView.h"

#include "Palettes/Kit/PaletteChromeMetrics.h"
#include "Palettes/UI/PBPaletteChromeLabel.h"
#include "Palettes/UI/PBPaletteDragStrip.h"
#include "Palettes/UI/PBPaletteHeaderDragArea.h"
#include "Palettes/UI/PBPaletteResizeGrip.h"
#include "Palettes/UI/PaletteColors.h"
#include "Palettes/UI/PaletteHairline.h"
#include "Palettes/UI/PaletteSymbolButton.h"
#include "Platform/UI/SystemFont.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace vt {

namespace chrome = chromeMetrics;

// Stacks the header, title row, hairlines and content in one column without spacing, and routes
// the two buttons to their actions. Both actions are looked up at the click, so onClose and the
// menu builder can be set or replaced after construction. The resize grip stays outside the column
// because it must overlap the content; placeGrip therefore positions it by hand, once at
// construction and again after each resize.
PBPaletteChromeView::PBPaletteChromeView(const QString& title, QWidget* content, PBPaletteResize axes,
                                         QWidget* parent)
    : QWidget(parent), axes_(axes), content_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new PBPaletteHeaderDragArea(this);
    header_->setFixedHeight(int(chrome::headerHeight));
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(int(chrome::closeButtonLeading), 0, int(chrome::dragStripTrailing), 0);
    headerRow->setSpacing(int(chrome::dragStripGapAfterCloseButton));
    closeButton_ = new PBPaletteCloseButton(header_);
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { closeClicked(); });
    headerRow->addWidget(closeButton_, 0, Qt::AlignVCenter);
    dragStrip_ = new PBPaletteDragStrip(header_);
    dragStrip_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The stretch of 1 hands the strip all the header width that the close button leaves.
    headerRow->addWidget(dragStrip_, 1);

    separators_[0] = new PaletteHairline(this);

    titleRow_ = new PBPaletteHeaderDragArea(this);
    titleRow_->setFixedHeight(int(chrome::titleRowHeight));
    auto* titleLine = new QHBoxLayout(titleRow_);
    titleLine->setContentsMargins(int(chrome::titleLeading), 0, int(chrome::optionsButtonTrailing), 0);
    titleLine->setSpacing(int(chrome::optionsButtonGapAfterTitle));
    titleLabel_ = new PBPaletteChromeLabel(title, titleRow_);
    titleLabel_->setFont(platform::systemFont(10, QFont::Medium));
    QPalette labelColors = titleLabel_->palette();
    labelColors.setColor(QPalette::WindowText, paletteColors::secondaryLabel());
    titleLabel_->setPalette(labelColors);
    // The title gives way to the options button and never grows past its text.
    titleLabel_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    titleLine->addWidget(titleLabel_, 0, Qt::AlignVCenter);
    // Takes up the spare width, which keeps the options button at the trailing edge however short
    // the title is.
    titleLine->addStretch(1);
    optionsButton_ = new PBPaletteOptionsButton(titleRow_);
    connect(optionsButton_, &QAbstractButton::clicked, this, [this] { optionsClicked(optionsButton_); });
    titleLine->addWidget(optionsButton_, 0, Qt::AlignVCenter);

    separators_[1] = new PaletteHairline(this);

    column->addWidget(header_);
    column->addWidget(separators_[0]);
    column->addWidget(titleRow_);
    column->addWidget(separators_[1]);
    // The content takes all the remaining height. Without content, a stretch does so instead and
    // keeps the chrome rows at the top.
    if (content_) column->addWidget(content_, 1);
    else column->addStretch(1);

    // With no resize axes grip_ stays null, which placeGrip and callers of resizeGrip must allow
    // for.
    if (!axes_.isEmpty()) {
        grip_ = new PBPaletteResizeGrip(axes_, this);
        placeGrip();
    }
}

PBPaletteChromeView::~PBPaletteChromeView() = default;

void PBPaletteChromeView::setMenuBuilder(MenuBuilder builder) {
    menuBuilder_ = std::move(builder);
    // An empty std::function converts to false, so passing none hides the button.
    if (optionsButton_) optionsButton_->setVisible(static_cast<bool>(menuBuilder_));
}

void PBPaletteChromeView::closeClicked() {
    // A set onClose replaces the default entirely: the window is then not closed from here, and
    // hiding it is up to the callback.
    if (onClose) {
        onClose();
        return;
    }
    if (QWidget* w = window()) w->close();
}

void PBPaletteChromeView::optionsClicked(QWidget* sender) {
    if (!menuBuilder_ || !sender) return;
    // The menu is owned here and deleted on return. That works because exec blocks until the menu
    // is dismissed; a builder may also return null to show nothing.
    std::unique_ptr<QMenu> menu = menuBuilder_();
    if (!menu) return;
    // Just below the button, aligned with its leading edge.
    menu->exec(sender->mapToGlobal(QPoint(0, sender->height() + 3)));
}

void PBPaletteChromeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeGrip();
}

void PBPaletteChromeView::placeGrip() {
    if (!grip_) return;
    // Lines up the grip's far corner with that of the chrome: a 14 by 14 grip in a 380 by 420
    // chrome goes to (366, 406).
    grip_->move(width() - grip_->width(), height() - grip_->height());
    // Raised each time so that the content cannot cover it and take its mouse presses.
    grip_->raise();
}

}  // namespace vt
