// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/EmptyStateView.h"

#include "Browser/UI/EmptyStateSymbol.h"
#include "Platform/UI/SystemFont.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

namespace {

// Builds a centred column from the description that describeEmptyState returns for one content
// value, then keeps its label tinted. The constructor lays everything out once. After that only
// the label's palette is rewritten, when the view's own palette changes.
constexpr double kTitle2PointSize = 17;
constexpr double kBodyPointSize = 13;
constexpr int kSpacing = 16;

}  // namespace

// Sets the alpha to 0.6 outright instead of multiplying it, so the palette colour's own alpha is
// lost.
QColor EmptyStateView::secondaryColor(const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
}

EmptyStateView::EmptyStateView(GridPaneContent content, std::function<void()> buttonAction, QWidget* parent)
    : QWidget(parent), content_(content) {
    const EmptyStateDescription description = describeEmptyState(content);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(kSpacing);
    // This stretch and the equal one at the end share the spare height, which centres the stack
    // vertically.
    layout->addStretch(1);

    symbol_ = new EmptyStateSymbol(QString::fromUtf8(description.symbol), description.symbolPointSize, this);
    layout->addWidget(symbol_, 0, Qt::AlignHCenter);

    label_ = new QLabel(QString::fromUtf8(description.text), this);
    label_->setFont(platform::systemFont(description.titleFont ? kTitle2PointSize : kBodyPointSize));
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    // The whole width, so a long text wraps only where the pane is narrow.
    layout->addWidget(label_);
    applySecondaryColor();

    // Without a title no button is made: button_ stays null and the action is dropped.
    if (description.buttonTitle) {
        button_ = new QPushButton(QString::fromUtf8(description.buttonTitle), this);
        connect(button_, &QPushButton::clicked, this, [action = std::move(buttonAction)] {
            if (action) action();
        });
        layout->addWidget(button_, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}

// The application's palette may change after the view was made (the dark appearance is set
// during launch): the label follows it.
void EmptyStateView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applySecondaryColor();
}

// The label holds a palette of its own, so a new text colour in the view has to be copied in here.
// Starting from the view's palette picks up the other roles too.
void EmptyStateView::applySecondaryColor() {
    QPalette labelPalette = palette();
    labelPalette.setColor(QPalette::WindowText, secondaryColor(palette()));
    label_->setPalette(labelPalette);
}

QString EmptyStateView::text() const { return label_->text(); }

int EmptyStateView::symbolSize() const { return describeEmptyState(content_).symbolPointSize; }

}  // namespace vt
