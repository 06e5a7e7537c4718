// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/ZUVEColorWheelsPaletteView.h"

#include "Palettes/ColorWheels/ZUVEColorWheelsVM.h"
#include "Palettes/UI/ZUVEColorWheelColumn.h"
#include "Platform/UI/SystemFont.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {
namespace {

// Lays out four wheel columns above a footer and keeps the footer, the Reset button and the
// enabled look in step with the model. The constructor builds the widgets, subscribes to the model
// and ends with refresh(), which rereads the state it shows on each call. Reset acts on the model,
// not on the widgets, and the result comes back through the subscriptions. The root widget hosts
// this view on the shared model and flushes that model when hidden.
const QString kUsageHint = QStringLiteral(
    "Drag the puck to grade · left arc = tonal range (luma on Global) · right arc = saturation");

}  // namespace

ZUVEColorWheelsPaletteView::ZUVEColorWheelsPaletteView(ZUVEColorWheelsVM& vm, QWidget* parent)
    : QWidget(parent), vm_(vm) {
    setFixedWidth(kWidth);
    // Child widgets inherit these text colours from the view; the footer label below sets a dimmer
    // one of its own.
    QPalette pal = palette();
    const QColor text = QColor::fromRgbF(0.85f, 0.85f, 0.85f);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::ButtonText, text);
    setPalette(pal);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(8, 8, 8, 6);
    row->setSpacing(6);
    for (int i = 0; i < 4; ++i) {
        // Created without a parent: adding the row to the view's layout later makes the view their
        // parent and owner.
        columns_[static_cast<std::size_t>(i)] = new ZUVEColorWheelColumn(vm, i);
        row->addWidget(columns_[static_cast<std::size_t>(i)], 0, Qt::AlignTop);
    }
    stack->addLayout(row);

    auto* divider = new QWidget();
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerColour = divider->palette();
    dividerColour.setColor(QPalette::Window, QColor(0, 0, 0, 153));
    divider->setPalette(dividerColour);
    stack->addWidget(divider);

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(10, 6, 10, 6);
    footer->setSpacing(8);
    footerText_ = new QLabel();
    footerText_->setFont(platform::systemFont(10));
    QPalette hint = footerText_->palette();
    hint.setColor(QPalette::WindowText, QColor::fromRgbF(0.55f, 0.55f, 0.55f));
    footerText_->setPalette(hint);
    footerText_->setWordWrap(false);
    footer->addWidget(footerText_);
    footer->addStretch(1);
    reset_ = new QPushButton(QStringLiteral("Reset"));
    reset_->setFont(platform::systemFont(11));
    // Clicking Reset leaves the keyboard focus where it was, so a focused wheel keeps its arrow
    // keys.
    reset_->setFocusPolicy(Qt::NoFocus);
    reset_->setObjectName(QStringLiteral("zuve.colorwheels.reset"));
    connect(reset_, &QPushButton::clicked, this, [this] {
        // The reset comes first so that the pushed change carries the neutral values.
        vm_.resetAll();
        vm_.pushLiveChange();
    });
    footer->addWidget(reset_);
    stack->addLayout(footer);

    for (auto* p : {&vm_.isPhoto, &vm_.chromaEnabled})
        subscriptions_.push_back(p->subscribe([this](bool) { refresh(); }));
    subscriptions_.push_back(vm_.statusNote.subscribe([this](const std::string&) { refresh(); }));
    // Needed for the Reset button, whose enabled state depends on whether the wheels are neutral.
    subscriptions_.push_back(vm_.wheels.subscribe([this](const auto&) { refresh(); }));
    refresh();
}

void ZUVEColorWheelsPaletteView::refresh() {
    const std::string& note = *vm_.statusNote;
    footerText_->setText(note.empty() ? kUsageHint : QString::fromStdString(note));
    reset_->setEnabled(!vm_.isNeutral());
    const bool on = *vm_.isPhoto;
    // Disabling the view also disables its children, so Reset cannot be clicked then, whatever
    // isNeutral() gave above.
    setEnabled(on);
    // Dimmed to 0.55 while no editor is attached.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    // The effect is touched only when the state flips, so repeated refreshes do not recreate it.
    // Passing nullptr makes Qt delete the installed effect.
    if (on && effect) {
        setGraphicsEffect(nullptr);
    } else if (!on && !effect) {
        effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.55);
        setGraphicsEffect(effect);
    }
    update();
}

ZUVEColorWheelsPaletteRoot::ZUVEColorWheelsPaletteRoot(QWidget* parent) : QWidget(parent) {
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    view_ = new ZUVEColorWheelsPaletteView(ZUVEColorWheelsVM::shared());
    fill->addWidget(view_);
}

void ZUVEColorWheelsPaletteRoot::hideEvent(QHideEvent* event) {
    // Acts on the same shared model the view was built on.
    ZUVEColorWheelsVM::shared().flush();
    QWidget::hideEvent(event);
}

}  // namespace vt
