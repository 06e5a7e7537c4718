// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/EmptyStateView.h"

#include "Browser/UI/EmptyStateSymbol.h"
#include "Platform/UI/SystemFont.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

namespace {

constexpr double kTitle2PointSize = 17;
constexpr double kBodyPointSize = 13;
constexpr int kSpacing = 16;

}  // namespace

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
    layout->addStretch(1);

    const QColor secondary = secondaryColor(palette());
    symbol_ = new EmptyStateSymbol(QString::fromUtf8(description.symbol), description.symbolPointSize, secondary, this);
    layout->addWidget(symbol_, 0, Qt::AlignHCenter);

    label_ = new QLabel(QString::fromUtf8(description.text), this);
    label_->setFont(platform::systemFont(description.titleFont ? kTitle2PointSize : kBodyPointSize));
    QPalette labelPalette = label_->palette();
    labelPalette.setColor(QPalette::WindowText, secondary);
    label_->setPalette(labelPalette);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    layout->addWidget(label_, 0, Qt::AlignHCenter);

    if (description.buttonTitle) {
        button_ = new QPushButton(QString::fromUtf8(description.buttonTitle), this);
        connect(button_, &QPushButton::clicked, this, [action = std::move(buttonAction)] {
            if (action) action();
        });
        layout->addWidget(button_, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}

QString EmptyStateView::text() const { return label_->text(); }

int EmptyStateView::symbolSize() const { return describeEmptyState(content_).symbolPointSize; }

}  // namespace vt
