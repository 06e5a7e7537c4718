// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/ZUVEColorWheelColumn.h"

#include "Palettes/ColorWheels/ZUVEColorWheelsVM.h"
#include "Palettes/UI/PaletteGlyphButton.h"
#include "Palettes/UI/PaletteSymbols.h"
#include "Palettes/UI/ZUVEColorWheelFace.h"
#include "Platform/UI/SystemFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vt {
namespace {

// Lays out one colour wheel: a header row with icon, title and reset button, and the wheel's face
// below. The index given at construction selects the title and icon and tells the shared view
// model which wheel to reset or make active. It must be 0 to 3, since it reads this table
// unchecked. The view model is held by reference and has to outlive the column.
const char* const kTitles[] = {"Dark", "Mid", "Light", "Global"};
const QColor kLabelGrey = QColor::fromRgbF(0.55f, 0.55f, 0.55f);

}  // namespace

ZUVEColorWheelColumn::ZUVEColorWheelColumn(ZUVEColorWheelsVM& vm, int index, QWidget* parent)
    : QWidget(parent), vm_(vm), index_(index) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(6, 2, 6, 0);
    header->setSpacing(2);
    auto* icon = new QLabel();
    icon->setFixedWidth(22);
    // Rendered at a fixed two pixels per point, so the 13-point icon is 26 pixels square.
    icon->setPixmap(QPixmap::fromImage(paletteSymbolImage(
        index == 2 ? QStringLiteral("sun.max") : QStringLiteral("circle.lefthalf.filled"), 13, kLabelGrey, 2.0)));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->addWidget(icon);
    header->addStretch(1);
    auto* title = new QLabel(QString::fromLatin1(kTitles[index]));
    title->setFont(platform::systemFont(13, QFont::Medium));
    header->addWidget(title);
    header->addStretch(1);
    reset_ = new PaletteGlyphButton(QStringLiteral("arrow.counterclockwise"), 12, kLabelGrey);
    reset_->setFixedSize(22, 18);
    reset_->setToolTip(QStringLiteral("Reset this wheel"));
    reset_->setObjectName(QStringLiteral("zuve.colorwheels.resetwheel.%1").arg(index));
    // With this column as the context object, the connection ends when the column is destroyed.
    connect(reset_, &QAbstractButton::clicked, this, [this] { vm_.resetWheel(index_); });
    header->addWidget(reset_);
    // Adding the header to the installed layout also makes this column the parent of the header's
    // widgets.
    column->addLayout(header);

    face_ = new ZUVEColorWheelFace(vm, index);
    column->addWidget(face_, 0, Qt::AlignHCenter);
}

void ZUVEColorWheelColumn::mousePressEvent(QMouseEvent* event) {
    // Presses on the icon or title arrive here because labels pass them up; the reset button
    // handles its own.
    vm_.activeWheel.setIfChanged(index_);
    QWidget::mousePressEvent(event);
}

}  // namespace vt
