// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackNoticeView.h"

#include "Feedback/UI/FeedbackPaletteStyle.h"
#include "Feedback/UI/FeedbackSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace vt {

namespace {

// Lays out a warning row of icon, wrapping words and an optional close button. The base class
// paints the tinted fill behind it and makes the button, while setText only swaps the label's
// words. Closing is left to the callback; the view doesn't hide itself.
QColor tint() {
    QColor c = feedback_style::orange();
    c.setAlphaF(0.14f);
    return c;
}

}  // namespace

FeedbackNoticeView::FeedbackNoticeView(std::function<void()> onClose, QWidget* parent)
    : FeedbackRoundedPanel(tint(), 6, parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(feedbackSymbolIcon(FeedbackSymbol::warning, feedback_style::orange(), 10).pixmap(10, 10));
    icon->setFixedSize(10, 13);
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
    label_ = feedback_style::plainLabel(10, QColor(235, 235, 235), true, true);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(label_, 1, Qt::AlignTop);
    // Without a callback no button is made and close_ stays null, so users of closeButton() must
    // allow for a null result.
    if (onClose) {
        close_ = makeCloseButton(QString());
        QObject::connect(close_, &QToolButton::clicked, this, [onClose] { onClose(); });
        row->addWidget(close_, 0, Qt::AlignTop);
    }
}

void FeedbackNoticeView::setText(const QString& text) { label_->setText(text); }

}  // namespace vt
